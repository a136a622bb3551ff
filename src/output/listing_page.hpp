// Listing page control: how many lines a page of the listing holds, when a new page starts and the
// header at the top of each page. The page length, the listing width, the page counter and the header
// fields (title, version, date, time) belong to kernel control's settings record; kernel control binds
// them here (listing_bind_settings) before the first listing output of each unit, so every section
// reads and raises the one counter. Unbound, the listing uses 55 lines, width 132, a counter of its
// own and blank header fields.
//
// Checkforfullpage starts a page when the page is full or the caller forces it. The wide header (any
// width but 80) is one line, the narrow one (width 80) two, each followed by one empty line.
#pragma once
#include <cstdint>
#include <ctime>

#include "foundation/rtlib.hpp"

namespace lor {

constexpr int32_t listing_default_page_lines = 55;
constexpr int32_t listing_unlimited_page_lines = 1000000000;  // the `lines` option's 0
constexpr int32_t listing_default_width = 132;
constexpr int32_t listing_narrow_width = 80;
constexpr int32_t listing_title_length = 40;
constexpr int32_t listing_version_length = 20;
constexpr int32_t listing_date_length = 11;  // dd-Mon-yyyy
constexpr int32_t listing_time_length = 8;   // hh:mm:ss
constexpr int32_t listing_subtitle_limit = 25;  // the wide header shows a subtitle of at most 25

// Where the listing finds kernel control's settings. Null fields keep the unbound defaults.
struct listing_settings_view {
  const char* title = nullptr;    // 40 characters, blank-padded
  const char* version = nullptr;  // 20
  const char* date = nullptr;     // 11
  const char* time = nullptr;     // 8
  const int32_t* page_lines = nullptr;
  const int32_t* page_width = nullptr;
  int32_t* page_counter = nullptr;
  const int32_t* processors = nullptr;  // the `processors` value (the options listing)
};

void listing_bind_settings(const listing_settings_view& view);

// The page length from the `lines` option: 1 or more as given, 0 no paging, anything else 55.
int32_t listing_page_lines_for(int32_t lines_option);

// Header fields and page state as the sections read them.
int32_t listing_page_length();
int32_t listing_width();
int32_t& listing_page_counter();
int32_t listing_processors();
counted_string listing_title();    // 40 characters
counted_string listing_version();  // 20
counted_string listing_date();     // 11, the month in English (the start-up stamp)
counted_string listing_time();     // 8
// The current program unit's name at its length (empty before the first unit).
counted_string listing_unit_name();

// Lines written on the unit's current page; 0 for unit 0.
int32_t list_page_line_count(int32_t unit);

// Starts a new page with its header when the page is full or force is set; true when it did. source
// picks the subtitle "Source" (else "Transformed") where the caller's subtitle is "--no--" or too long.
bool Checkforfullpage(int32_t& unit, bool force, bool source, counted_string subtitle);

// Back to the unbound state (tests start each case clean).
void listing_page_module_reset();

}  // namespace lor
