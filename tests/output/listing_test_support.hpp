// Shared by the listing tests: fixed header fields bound as the listing's settings, a listing file
// opened as a unit, and a line built from texts placed at their columns.
#pragma once
#include <cstdint>
#include <cstring>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/message_catalogue.hpp"
#include "foundation/unit_io.hpp"
#include "foundation/units.hpp"
#include "ir/sym_scopes.hpp"
#include "output/listing_page.hpp"
#include "output/printer_test_support.hpp"
#include "support/child_process.hpp"

namespace lor::test {

// The text of a diagnostic of the message catalogue (the number's last four digits).
inline std::string text_of(int32_t number) {
  char buffer[msg_buffer_size];
  int32_t c1 = 0, c2 = 0;
  return std::string(buffer, static_cast<std::size_t>(msg_fetch_diagnostic(number % 10000, buffer, c1, c2)));
}

// A listing text of the message catalogue.
inline std::string listing_text(int32_t n) {
  char buffer[msg_buffer_size];
  int32_t c1 = 0, c2 = 0;
  return std::string(buffer, static_cast<std::size_t>(msg_fetch_listing_text(n, buffer, c1, c2)));
}

constexpr const char* listing_title_text = "LORVISTA C";
constexpr const char* listing_version_text = "5.1 l010300 971020";
constexpr const char* listing_date_text = "05-Mar-2024";
constexpr const char* listing_time_text = "09:08:07";

inline std::string padded(const std::string& text, std::size_t width) {
  std::string s = text.substr(0, width);
  s.resize(width, ' ');
  return s;
}

// One line: each text starts at its column (1-based); the gaps are blanks.
inline std::string line_at(const std::vector<std::pair<int, std::string>>& pieces) {
  std::string line;
  for (const auto& [column, text] : pieces) {
    const std::size_t at = static_cast<std::size_t>(column - 1);
    EXPECT_LE(line.size(), at) << "text at column " << column << " overlaps: " << text;
    if (line.size() < at) line.resize(at, ' ');
    line += text;
  }
  return line;
}

// The settings a run binds, with fixed texts, and the unit's name.
class listing_settings {
 public:
  listing_settings(int32_t page_lines = 55, int32_t width = 132) : page_lines_(page_lines), width_(width) {
    std::memcpy(title_, padded(listing_title_text, 40).data(), 40);
    std::memcpy(version_, padded(listing_version_text, 20).data(), 20);
    std::memcpy(date_, listing_date_text, 11);
    std::memcpy(time_, listing_time_text, 8);
    bind();
  }
  void bind() {
    listing_settings_view view;
    view.title = title_;
    view.version = version_;
    view.date = date_;
    view.time = time_;
    view.page_lines = &page_lines_;
    view.page_width = &width_;
    view.page_counter = &counter_;
    view.processors = &processors_;
    listing_bind_settings(view);
  }
  int32_t page_lines_;
  int32_t width_;
  int32_t counter_ = 0;
  int32_t processors_ = 0;

 private:
  char title_[40];
  char version_[20];
  char date_[11];
  char time_[8];
};

inline void set_unit_name(const std::string& name) {
  scope_unit_state& unit = sym_live_unit();
  unit.unit_name.assign(cs(name.c_str(), static_cast<int32_t>(name.size())));
  unit.unit_name_length = static_cast<int32_t>(name.size());
}

// The texts of the header lines, as the wide and narrow page checks write them.
inline std::string title30_version() {
  return padded(listing_title_text, 30) + "   " + padded(listing_version_text, 20);
}
inline std::string title25_version() {
  return padded(listing_title_text, 25) + "   " + padded(listing_version_text, 20);
}
inline std::string title40_version() {
  return padded(listing_title_text, 40) + "   " + padded(listing_version_text, 20);
}
inline std::string date_time() { return std::string(listing_date_text) + "  " + listing_time_text; }
inline std::string page_text(int n) {
  std::string number = std::to_string(n);
  return "Page" + std::string(4 - std::min<std::size_t>(4, number.size()), ' ') + number;
}

// A listing file opened as a unit; text() closes it and gives what was written.
class listing_file {
 public:
  listing_file() : path_(dir_.file("x.out")) {}
  // Opened on first use, after the test has started the units.
  int32_t& unit() {
    if (!opened_) {
      unit_ = open_file_unit(path_);
      opened_ = true;
    }
    return unit_;
  }
  std::string text() {
    if (unit_ != 0) unit_close(unit_);
    return file_exists(path_) ? read_file(path_) : "";
  }

 private:
  temp_dir dir_;
  std::string path_;
  int32_t unit_ = 0;
  bool opened_ = false;
};

inline std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

// Page headers of kernel runs carry the run's date and time: both become the fixed texts.
inline std::string fixed_stamps(const std::string& listing) {
  static const std::regex stamp(R"([0-3][0-9]-[A-Z][a-z][a-z]-[0-9]{4}  [0-2][0-9]:[0-5][0-9]:[0-6][0-9])");
  return std::regex_replace(listing, stamp, date_time());
}

}  // namespace lor::test
