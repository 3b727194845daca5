#pragma once

#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/elapsed.h"
#include "recognition/recognition_context.h"
#include "recognition/text_layout.h"

namespace qw {

// One single-picture recognition, the whole body of a worker thread: sends the picture to the
// general (or, with `high_accuracy`, the high-accuracy) text recognition and reports the lines in
// the result box. Returns true when it ended in the success report.
bool recognize_picture(const RecognitionContext& context, const Bytes& picture, bool high_accuracy);

// How a report puts the lines in the result box: appended one by one to what the run left there,
// or set as the box's whole text in one change. Each change of the window's box costs milliseconds
// under Wine (4-8 ms measured: the box lays its whole text out anew), so a local recognition, which
// has every line at once, makes one change rather than a clear and one change a line.
enum class ResultWriting { line_by_line, at_once };

// The success report of a single-picture run: the lines laid out as the run's layout says, each
// ending in "\r\n", in the result box, the clipboard copy when 识别完复制 asks for it, and the
// finished title.
void report_recognized_lines(const RecognitionContext& context, const RunClock& clock,
                             const std::vector<TextLine>& lines,
                             ResultWriting writing = ResultWriting::line_by_line);

// Messages of ours for pictures that are never sent.
inline constexpr char kEmptyPictureMessage[] = "图片为空，没有可识别的内容";
// The last line of a failure report when the service could not be reached or refused the token.
inline constexpr char kLocalRouteHint[] =
    "\r\n\r\n无法连接识别服务或密钥无效时，可在 设置→参数设置 中勾选“本地识别”，在本机离线识别";
inline constexpr char kPictureTooLargeMessage[] =
    "图片太大：编码后超过9999999个字符，无法发送。请截取较小的区域或使用较小的图片";

}  // namespace qw
