// Upside-down lines: the classifier's verdicts and which reading of a flagged line is kept.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "engine/line_recognition.h"
#include "engine/orientation.h"

namespace qw::engine {
namespace {

TEST(UpsideDownLines, OnlyAConfidentSecondClassTurnsALine) {
  Tensor scores;
  scores.shape = {3, 2};
  scores.values = {0.95f, 0.05f, 0.05f, 0.95f, 0.15f, 0.85f};
  EXPECT_EQ(upside_down_lines(scores), (std::vector<bool>{false, true, false}));
  scores.shape = {3, 3};
  EXPECT_TRUE(upside_down_lines(scores).empty());
}

TEST(OrientedReadings, AFlaggedLineKeepsTheSurerReadingAndAMajorityTurnsThePicture) {
  const std::vector<DecodedLine> upright{{"a", 0.9f}, {"b", 0.4f}, {"c", 0.6f}, {"d", 0.8f}};
  const struct {
    std::vector<std::size_t> flagged;
    std::vector<DecodedLine> turned;
    std::vector<std::string> kept;
    bool picture_turned;
  } cases[] = {
      {{}, {}, {"a", "b", "c", "d"}, false},
      // A turned reading no surer than the upright one (a tie included) leaves the line as read.
      {{0, 3}, {{"A", 0.5f}, {"D", 0.8f}}, {"a", "b", "c", "d"}, false},
      // Half the lines turned round is no majority.
      {{1, 2}, {{"B", 0.7f}, {"C", 0.9f}}, {"a", "B", "C", "d"}, false},
      {{0, 1, 2}, {{"A", 0.95f}, {"B", 0.7f}, {"C", 0.9f}}, {"A", "B", "C", "d"}, true},
      // Flagged three, but only two read better turned round.
      {{0, 1, 2}, {{"A", 0.1f}, {"B", 0.7f}, {"C", 0.9f}}, {"a", "B", "C", "d"}, false},
  };
  for (const auto& c : cases) {
    const OrientedReadings readings = oriented_readings(upright, c.flagged, c.turned);
    std::vector<std::string> kept;
    for (const DecodedLine& line : readings.lines) kept.push_back(line.text);
    EXPECT_EQ(kept, c.kept);
    EXPECT_EQ(readings.picture_turned, c.picture_turned);
  }
  EXPECT_EQ(flagged_lines({false, true, false, true}), (std::vector<std::size_t>{1, 3}));
}

}  // namespace
}  // namespace qw::engine
