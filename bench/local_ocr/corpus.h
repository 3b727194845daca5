// The benchmark's lines: everyday Chinese and English as they appear in screenshots, with digits
// and punctuation. Line i is rendered at kFontSizes[i % 8] pixels, in kFonts[i % 3], in the colours
// kStyles[i % 4] (dark backgrounds among them), anti-aliased as ImageMagick draws text.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace qw::bench {

// Twenty-two lines. Line i uses the same size, font and style as English line i, because each
// script's index starts again at 0.
inline constexpr std::string_view kChineseLines[] = {
    u8"青梧图片文本识别工具可以离线使用",
    u8"请把需要识别的图片拖到主窗口中",
    u8"识别完成以后文字会自动复制到剪贴板",
    u8"今天的会议改到下午三点在二楼举行",
    u8"本次更新修复了截图时窗口闪烁的问题",
    u8"批量模式会为每张图片写一个文本文件",
    u8"请在设置窗口中填写自己的接口密钥",
    u8"网络连接失败，请检查代理设置后重试",
    u8"订单编号为二零二四零一一五零零八号",
    u8"天气预报说明天有小雨，气温十二度",
    u8"图书馆周一至周五上午九点开门",
    u8"这份报告需要在周末之前提交给经理",
    u8"系统检测到新的版本，是否立即更新",
    u8"表格识别的结果会保存为电子表格文件",
    u8"火车票已经售完，请选择其他车次",
    u8"欢迎使用本软件，祝您工作顺利",
    u8"文件保存在程序所在的文件夹里",
    u8"高精度识别比普通识别更慢但更准确",
    u8"春节期间客服电话照常接听",
    u8"请勿在驾驶时使用手机查看信息",
    u8"学校运动会将于下个月举行",
    u8"快递已到达小区门口的服务站",
};

// English lines with digits, currency, times and '#', for the punctuation that the line pictures
// test.
inline constexpr std::string_view kEnglishLines[] = {
    "The quick brown fox jumps over the lazy dog.",
    "Please save your work before closing the window.",
    "Recognition finished in 2 seconds.",
    "Meeting moved to Thursday at 3:30 PM, room 204.",
    "Your order #58213 has been shipped today.",
    "Click Settings to enter your own API key.",
    "Network error: the server could not be reached.",
    "Total amount due: $1,249.50 by March 15.",
    "Drag a rectangle over the text you want to copy.",
    "Batch mode writes one text file per picture.",
    "The library opens at nine in the morning.",
    "Version 1.9 fixes a crash when capturing the screen.",
    "Press F1 to capture a part of the screen.",
    "Copy the result to the clipboard automatically.",
    "All tests passed on both targets last night.",
    "Weather today: sunny with a high of 24 degrees.",
    "Send the report to the manager by Friday.",
    "Table results are saved as a spreadsheet file.",
    "Remember to back up your files every week.",
    "Thank you for using this small OCR utility.",
    "Error code 216201 means the image format is wrong.",
    "Keep the window on top of other programs.",
};

// Passed to ImageMagick as -pointsize. The screenshot uses its own 13 to 16 instead.
inline constexpr int kFontSizes[] = {12, 13, 14, 15, 16, 18, 20, 24};

// Absolute font paths. If a font is not installed, convert fails and the caller stops or gets an
// empty screenshot.
inline constexpr const char* kFonts[] = {
    "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc",
    "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc",
    "/usr/share/fonts/truetype/arphic/uming.ttc",
};

// Background and text colours as ImageMagick colour strings, either names or hex.
struct Style {
  const char* background;
  const char* text;
};
inline constexpr Style kStyles[] = {
    {"white", "black"}, {"#1e1e1e", "#d4d4d4"}, {"#2b579a", "white"}, {"#f0f0f0", "#555555"}};

inline std::string shell_quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// 25 rows of two columns at 13 to 16 pixels on a light window background; the lines in reading order.
inline std::vector<std::string> render_screenshot(const std::filesystem::path& file) {
  // 44 lines, Chinese first, so indices 22 to 43 are the English lines.
  std::vector<std::string> all(std::begin(kChineseLines), std::end(kChineseLines));
  all.insert(all.end(), std::begin(kEnglishLines), std::end(kEnglishLines));
  std::string command = "convert -size 1920x1080 xc:'#f3f3f3' -fill '#202020'";
  std::vector<std::string> expected;
  for (int row = 0; row < 25; ++row) {
    for (int column = 0; column < 2; ++column) {
      // k = 7 x cell mod 44. Since 7 and 44 share no factor, cells 0 to 43 take 44 different lines
      // and cells 44 to 49 repeat the lines of cells 0 to 5 (cell 1 gives 7, cell 2 gives 14).
      const std::size_t k = (static_cast<std::size_t>(row) * 2 + column) * 7 % all.size();
      const int size = 13 + (row + column) % 4;
      // The left column starts at x 60 and the right at 1020; baselines run from y 50 in steps of
      // 41 to 1034, inside the 1080-pixel canvas.
      command += std::string(" -font ") + kFonts[(row + column) % std::size(kFonts)] +
                 " -pointsize " + std::to_string(size) + " -annotate +" + std::to_string(60 + column * 960) + "+" +
                 std::to_string(50 + row * 41) + " " + shell_quoted(all[k]);
      // The expected lines run row by row, left column before right, in the reading order the
      // engine should produce.
      expected.push_back(all[k]);
    }
  }
  command += " " + shell_quoted(file.string()) + " 2>/dev/null";
  // If convert fails, no lines come back, and the screenshot is then scored against empty text.
  return std::system(command.c_str()) == 0 ? expected : std::vector<std::string>{};
}

}  // namespace qw::bench
