/*
 * Resolves the layout a run reports in, preferring the context's fixed layout over the configured
 * key, and builds the finished and failed titles around elapsed seconds.
 */
#include "recognition/recognition_context.h"

#include "common/text.h"

namespace qw {

config::ResultLayout result_layout(const RecognitionContext& context) {
  if (context.layout) return *context.layout;
  return config::result_layout(config::read_key(context.program_directory, config::kResultLayout));
}

std::string finished_title(long long seconds) { return "识别完成耗时:" + decimal_text(seconds) + "秒"; }
std::string failed_title(long long seconds) { return "识别错误耗时:" + decimal_text(seconds) + "秒"; }

}  // namespace qw
