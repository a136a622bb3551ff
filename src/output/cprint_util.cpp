/*
 * Starts listing pages: when a unit's line count reaches the page length, or the caller forces it,
 * the page is ejected and a header written. The shared page counter is advanced first, so the
 * header shows the new page's number. The date and page number helpers write wherever the unit
 * stands, so the tab before each call fixes the layout.
 */
#include "output/cprint_util.hpp"

#include "foundation/message_catalogue.hpp"
#include "foundation/unit_io.hpp"
#include "output/listing_page.hpp"

namespace lor {
namespace {

void write_text(int32_t unit, counted_string text) {
  if (text.length() > 0) unit_write_string(unit, text.addr, text.length(), text.length());
}

// Title (40 characters), 3 blanks, version; the unit name at column 51 when there is one.
void title_version_name(int32_t unit) {
  unit_tab_to_column(unit, 2);
  write_text(unit, listing_title());
  unit_write_string(unit, "   ", 3, 3);
  write_text(unit, listing_version());
  const counted_string name = listing_unit_name();
  if (name.length() > 0) {
    unit_tab_to_column(unit, 51);
    write_text(unit, name);
  }
}

void date_time(int32_t unit) {
  write_text(unit, listing_date());
  unit_write_string(unit, "  ", 2, 2);
  write_text(unit, listing_time());
}

void page_number(int32_t unit) {
  msg_write_listing_text(104, unit, cs("  "), cs("  "));
  unit_write_integer(unit, listing_page_counter(), 4);
}

}  // namespace

bool cprint_page_check(int32_t& unit, bool force, counted_string page_title) {
  if (list_page_line_count(unit) < listing_page_length() && !force) return false;
  int32_t& counter = listing_page_counter();
  // Adding as unsigned lets the counter wrap past 2147483647, where a signed addition would be
  // undefined.
  counter = static_cast<int32_t>(static_cast<std::uint32_t>(counter) + 1u);
  unit_page_eject(unit);
  title_version_name(unit);
  // The narrow header is spread over three lines; the wide one fits on a single line, with fields
  // from column 2 to 123.
  if (listing_width() == listing_narrow_width) {
    LQQPLN(unit);
    unit_tab_to_column(unit, 2);
    write_text(unit, page_title);
    LQQPLN(unit);
    unit_tab_to_column(unit, 23);
    date_time(unit);
    unit_tab_to_column(unit, 50);
    page_number(unit);
  } else {
    unit_tab_to_column(unit, 75);
    write_text(unit, page_title);
    unit_tab_to_column(unit, 96);
    date_time(unit);
    unit_tab_to_column(unit, 123);
    page_number(unit);
  }
  LQQPLN(unit);
  LQQPLN(unit);
  return true;
}

}  // namespace lor
