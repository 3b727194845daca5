// qingwu-ocr-cli: the recognition flows of the window program, driven from the command line.
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "cli/console.h"
#include "cli/console_display.h"
#include "common/codepage.h"
#include "common/file_io.h"
#include "common/paths.h"
#include "common/text.h"
#include "config/config_keys.h"
#include "recognition/access_token.h"
#include "recognition/batch_recognition.h"
#include "recognition/encodings.h"
#include "recognition/local_recognition.h"
#include "recognition/picture_recognition.h"
#include "recognition/process_state.h"
#include "recognition/sogou_recognition.h"
#include "recognition/table_recognition.h"
#include "version.h"

namespace qw::cli {
namespace {

// Exit codes as the usage text gives them: 1 when a flow ended without its success report or the
// input could not be read, 2 when the arguments fit no usage.
constexpr int kExitSuccess = 0;
constexpr int kExitFailureReport = 1;
constexpr int kExitUsage = 2;

constexpr char kUsage[] =
    "usage:\n"
    "  qingwu-ocr-cli --help | --version\n"
    "  qingwu-ocr-cli [--config-dir DIR] [--raw] [--layout L] [--online] [--accurate | --sogou] PICTURE\n"
    "  qingwu-ocr-cli [--config-dir DIR] [--raw] [--layout L] [--local | --online] PICTURE\n"
    "  qingwu-ocr-cli [--config-dir DIR] [--raw] [--local | --online] --table PICTURE\n"
    "  qingwu-ocr-cli [--config-dir DIR] [--raw] [--layout L] [--online] --batch FOLDER [--concurrency N] [--retries R]\n"
    "  qingwu-ocr-cli [--config-dir DIR] [--raw] --token API_KEY SECRET_KEY\n"
    "\n"
    "  --config-dir DIR  the folder of 配置.ini and 1.xls (default: the executable's folder)\n"
    "  --raw             print GBK bytes instead of UTF-8\n"
    "  --accurate        high-accuracy recognition instead of general recognition\n"
    "  --layout L        how the recognised lines are laid out, instead of 排版 in 配置.ini:\n"
    "                    lines (one recognised line a line), paragraphs (the lines of a paragraph\n"
    "                    joined) or one-line (everything on one line)\n"
    "  --table           table recognition to 1.xls\n"
    "  --sogou           the second recognition provider\n"
    "  --local           recognise on this machine with the offline engine (no network); with --table\n"
    "                    the table is rebuilt from where the text stands\n"
    "  --online          recognise with the online service, whatever 识别方式 says\n"
    "                    (without --local or --online: 识别方式 decides; when it is not set, the offline\n"
    "                    engine beside this program unless 配置.ini holds an access token of your own)\n"
    "  --batch FOLDER    recognise every *.jpg, *.png and *.bmp of FOLDER into text files beside them\n"
    "  --concurrency N   batch workers at once (default 3, at most 10; at least 1)\n"
    "  --retries R       batch attempts per picture (default 5, at most 10)\n"
    "  --token K S       exchange an API Key and Secret Key for an access token and store them\n"
    "\n"
    "Events go to stderr, one line each; the recognised text goes to stdout.\n"
    "Exit code: 0 success, 1 the service refused or failed (for --batch: any picture), 2 usage error.\n";

enum class Mode { general, accurate, table, sogou, batch, token, help, version };

// The parsed command line. target is filled from --batch or from the single positional argument,
// and the key fields only for --token.
struct Options {
  Mode mode = Mode::general;
  bool local = false;   // general or table recognition with the offline engine, whatever 识别方式 says
  bool online = false;  // every recognition online, whatever 识别方式 says
  bool raw = false;
  std::optional<std::filesystem::path> config_dir;
  std::filesystem::path target;  // the picture or the batch folder
  std::string api_key, secret_key;
  std::string concurrency = "3", retries = "5";
  std::optional<config::ResultLayout> layout;  // --layout, over 排版
};

// Maps a --layout value to its layout. Any other name gives nothing, which parse_arguments turns
// into a usage error.
std::optional<config::ResultLayout> layout_named(const std::string& name) {
  if (name == "lines") return config::ResultLayout::by_line;
  if (name == "paragraphs") return config::ResultLayout::paragraphs;
  if (name == "one-line") return config::ResultLayout::one_line;
  return std::nullopt;
}

// Nothing when the arguments are not one of the usages; `problem` then says why.
std::optional<Options> parse_arguments(const std::vector<std::string>& arguments, std::string& problem) {
  // Stays the reason for every refusal below that does not set a more exact one.
  problem = "unexpected arguments";
  Options options;
  std::vector<std::string> positional;
  int modes = 0;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // Takes the argument after an option and moves i past it, so a value such as "-x" is never
    // read as an option. Gives nothing when the option comes last.
    const auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= arguments.size()) return std::nullopt;
      return arguments[++i];
    };
    if (argument == "--help" || argument == "-h" || argument == "--version") {
      options.mode = argument == "--version" ? Mode::version : Mode::help;
      // Help or version wins at once, even over arguments later that are not valid.
      return options;  // whatever else was given
    } else if (argument == "--raw") {
      options.raw = true;
    } else if (argument == "--config-dir") {
      const auto dir = value();
      if (!dir) return std::nullopt;
      options.config_dir = std::filesystem::u8path(*dir);
    } else if (argument == "--layout") {
      const auto name = value();
      options.layout = name ? layout_named(*name) : std::nullopt;
      if (!options.layout) {
        problem = "--layout takes lines, paragraphs or one-line";
        return std::nullopt;
      }
    } else if (argument == "--local") {
      options.local = true;
    } else if (argument == "--online") {
      options.online = true;
    } else if (argument == "--accurate" || argument == "--table" || argument == "--sogou") {
      options.mode = argument == "--accurate" ? Mode::accurate
                     : argument == "--table"  ? Mode::table
                                              : Mode::sogou;
      // A later mode flag overwrites an earlier one, so modes counts them and more than one is
      // refused after the loop.
      ++modes;
    } else if (argument == "--batch") {
      const auto folder = value();
      if (!folder) return std::nullopt;
      options.mode = Mode::batch;
      options.target = std::filesystem::u8path(*folder);
      ++modes;
    } else if (argument == "--token") {
      options.mode = Mode::token;
      ++modes;
    } else if (argument == "--concurrency" || argument == "--retries") {
      const auto number = value();
      if (!number) return std::nullopt;
      // The number is converted to GBK before read_number and limited_to_ten see it. Example:
      // "--concurrency 0" fails the at-least-one test and is a usage error.
      const std::string text = utf8_to_gbk(*number);
      // Below one worker the hand-out would wait for a free place for ever.
      if (argument == "--concurrency" && !(read_number(text) >= 1)) return std::nullopt;
      (argument == "--concurrency" ? options.concurrency : options.retries) = limited_to_ten(text);
    } else if (argument.size() > 1 && argument[0] == '-' && argument != "-") {
      return std::nullopt;
    } else {
      positional.push_back(argument);
    }
  }
  if (modes > 1) return std::nullopt;
  // --local only goes with general or table recognition; --accurate, --sogou, --batch or --token
  // with it is a usage error.
  if (options.local && options.mode != Mode::general && options.mode != Mode::table) return std::nullopt;
  // Only recognised text has a layout.
  if (options.layout && (options.mode == Mode::table || options.mode == Mode::token)) {
    problem = "--layout is for recognised text, not for --table or --token";
    return std::nullopt;
  }
  if (options.local && options.online) {
    problem = "--local and --online choose opposite routes";
    return std::nullopt;
  }
  switch (options.mode) {
    case Mode::token:
      if (positional.size() != 2) return std::nullopt;
      options.api_key = utf8_to_gbk(positional[0]);
      options.secret_key = utf8_to_gbk(positional[1]);
      return options;
    case Mode::batch:
      // The batch folder came with --batch, so any positional argument is an error.
      return positional.empty() ? std::optional(options) : std::nullopt;
    default:
      if (positional.size() != 1) return std::nullopt;
      options.target = std::filesystem::u8path(positional[0]);
      return options;
  }
}

int print_usage() {
  write_text(Stream::out, kUsage, false);
  return kExitSuccess;
}

int print_version() {
  write_text(Stream::out, std::string("qingwu-ocr-cli ") + QW_VERSION + "\n", false);
  return kExitSuccess;
}

int usage_error(const std::string& why) {
  write_text(Stream::err, why + "\n" + kUsage, false);
  return kExitUsage;
}

void report_error(const Options& options, const std::string& text) {
  write_text(Stream::err, "error: " + text + "\n", options.raw);
}

// Runs the flow the options ask for; true when it ended in its success report.
bool run_flow(const Options& options, const RecognitionContext& context, ProcessState& state) {
  // Every flow gets a snapshot of the shared picture. For token and batch nothing was stored in
  // it.
  const PictureInput picture(state.shared_picture.snapshot());
  switch (options.mode) {
    case Mode::general:
    case Mode::accurate:
      if (options.local) return recognize_picture_locally(context, picture, *state.local_engine);
      return recognize_picture_on_chosen_route(context, picture, state.high_accuracy);
    case Mode::table:
      if (options.local) return recognize_table_locally(context, picture, *state.local_engine);
      return recognize_table_on_chosen_route(context, picture);
    case Mode::sogou:
      return recognize_picture_sogou(context, picture.file());
    case Mode::token:
      return save_keys_and_token(context, state.token, options.api_key, options.secret_key);
    case Mode::batch:
      // Waits for the batch workers, because failed is only final once they have all ended. Any
      // failed picture makes the whole run fail.
      recognize_folder(context, state.batch);
      wait_for_batch_workers(state.batch);
      return state.batch.workers->failed.load() == 0;
    case Mode::help:
    case Mode::version:
      break;
  }
  // Help and version are handled in main and never reach here.
  return false;
}

int run(const Options& options) {
  ProcessState state;
  state.high_accuracy = options.mode == Mode::accurate;
  ConsoleDisplay::Settings settings;
  settings.raw = options.raw;
  settings.concurrency_text = options.concurrency;
  settings.retries_text = options.retries;
  // The display then hands this folder to the batch flow when it asks for one.
  if (options.mode == Mode::batch) settings.folder = options.target;
  ConsoleDisplay display(settings);
  // Without --config-dir, settings are read from the executable's folder.
  RecognitionContext context{display, options.config_dir.value_or(program_directory())};
  // Without an engine every route is online.
  if (!options.online) context.local_engine = state.local_engine;
  context.layout = options.layout;

  const bool takes_picture = options.mode != Mode::token && options.mode != Mode::batch;
  if (takes_picture) {
    // Checked by its size first: a picture the route can never take is not even read.
    const bool local = options.local || (options.mode != Mode::sogou && uses_local_route(context));
    FileContent picture = read_file(options.target, largest_picture_file(local));
    if (picture.status == FileContent::Status::too_large) {
      report_error(options, std::string(kPictureTooLargeMessage) + ": " + text_from_path(options.target));
      return kExitFailureReport;
    }
    // Any status other than read or too_large, a missing file for one, counts as unreadable.
    if (picture.status != FileContent::Status::read) {
      report_error(options, "cannot read " + text_from_path(options.target));
      return kExitFailureReport;
    }
    state.shared_picture.set(std::move(picture.bytes));
  }
  // The folder is checked here, not in parse_arguments, so an error is reported with exit code 1
  // rather than as a usage error.
  if (options.mode == Mode::batch && !std::filesystem::is_directory(options.target)) {
    report_error(options, "no such folder: " + text_from_path(options.target));
    return kExitFailureReport;
  }

  const bool succeeded = run_flow(options, context, state);
  // The result box goes to stdout even when the flow failed, with whatever text it holds.
  write_text(Stream::out, display.result_text(), options.raw);
  return succeeded ? kExitSuccess : kExitFailureReport;
}

}  // namespace
}  // namespace qw::cli

int main(int argc, char** argv) {
  qw::cli::prepare_console();
  try {
    std::string problem;
    const auto options = qw::cli::parse_arguments(qw::cli::utf8_arguments(argc, argv), problem);
    // Usage errors go to stderr with the full usage text and exit code 2.
    if (!options) return qw::cli::usage_error("error: " + problem);
    if (options->mode == qw::cli::Mode::help) return qw::cli::print_usage();
    if (options->mode == qw::cli::Mode::version) return qw::cli::print_version();
    // run builds the display and context, reads the picture and calls the chosen flow.
    return qw::cli::run(*options);
  } catch (const std::exception& error) {
    // Out of memory or a system error: a failed run with a message, never an abort.
    std::fprintf(stderr, "error: %s\n", error.what());
    return qw::cli::kExitFailureReport;
  }
}
