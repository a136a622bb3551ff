/*
 * Starts new listing pages and writes their headers. Checkforfullpage compares the lines on the
 * unit's page with the page length and, when the page is full or a break is forced, advances the
 * page counter, ejects the page and writes a wide or narrow header. Title, version, date, time,
 * sizes and counter come through pointers in a bound settings view, with a default for each one
 * that is not bound. The unit name is taken from the live scope unit instead.
 */
#include "output/listing_page.hpp"

#include <algorithm>
#include <cstring>

#include "foundation/message_catalogue.hpp"
#include "foundation/unit_io.hpp"
#include "foundation/units.hpp"
#include "ir/sym_scopes.hpp"

namespace lor {
namespace {

// Stands in for a title, version, time or date that is not bound. The accessors read a fixed
// number of characters from it, so none of those lengths may exceed the title's.
constexpr char blank_field[listing_title_length + 1] = "                                        ";

struct listing_page_state {
  listing_settings_view view;
  int32_t own_counter = 0;  // the page counter while no settings are bound
};
listing_page_state st;

const char* field_or_blank(const char* field) { return field != nullptr ? field : blank_field; }

void write_text(int32_t unit, counted_string text) {
  if (text.length() > 0) unit_write_string(unit, text.addr, text.length(), text.length());
}

// Listing text n with both parameters two blanks.
void write_listing_text(int32_t unit, int32_t n) { msg_write_listing_text(n, unit, cs("  "), cs("  ")); }

// The caller passes the marker "--no--" for no subtitle; an empty subtitle is a different case and
// simply prints nothing.
bool subtitle_absent(counted_string subtitle) { return str_compare(rel_equal, subtitle, cs("--no--")); }

// The wide layout: one header line.
void wide_header(int32_t unit, bool source, counted_string subtitle) {
  unit_tab_to_column(unit, 2);
  unit_write_string(unit, listing_title().addr, 30, 30);
  unit_write_string(unit, "   ", 3, 3);
  write_text(unit, listing_version());
  const counted_string name = listing_unit_name();
  if (name.length() > 0) {
    unit_tab_to_column(unit, 61);
    write_text(unit, name);
  }
  char fetched[msg_buffer_size];
  counted_string shown = subtitle;
  // A missing or overlong subtitle is replaced by listing text 102 for a source listing, or 103
  // otherwise.
  if (subtitle_absent(subtitle) || subtitle.length() > listing_subtitle_limit) {
    int32_t c1 = 0, c2 = 0;
    const int32_t length = msg_fetch_listing_text(source ? 102 : 103, fetched, c1, c2);
    shown = cs(fetched, length);
  }
  // Centres the subtitle on column 83 but never starts left of the current write position, so a
  // long unit name is not overwritten. With 20 characters it starts at 73; if the line has already
  // reached column 75, it starts at 75.
  const int32_t column = std::max(83 - shown.length() / 2, unit_write_column(unit));
  unit_tab_to_column(unit, column);
  write_text(unit, shown);
  unit_tab_to_column(unit, 96);
  write_text(unit, listing_date());
  unit_write_string(unit, "  ", 2, 2);
  write_text(unit, listing_time());
  unit_tab_to_column(unit, 123);
  write_listing_text(unit, 104);
  unit_write_integer(unit, listing_page_counter(), 4);
}

// The narrow layout: two header lines.
void narrow_header(int32_t unit, bool source, counted_string subtitle) {
  unit_tab_to_column(unit, 2);
  unit_write_string(unit, listing_title().addr, 25, 25);
  unit_write_string(unit, "   ", 3, 3);
  write_text(unit, listing_version());
  const counted_string name = listing_unit_name();
  if (name.length() > 0) {
    unit_tab_to_column(unit, 51);
    write_text(unit, name);
  }
  LQQPLN(unit);
  unit_tab_to_column(unit, 2);
  // Here the subtitle does not replace the standard text as in the wide layout: listing text 102
  // or 103 follows it in any case.
  if (!subtitle_absent(subtitle)) write_text(unit, subtitle);
  write_listing_text(unit, source ? 102 : 103);
  unit_tab_to_column(unit, 21);
  write_text(unit, listing_date());
  unit_write_string(unit, "  ", 2, 2);
  write_text(unit, listing_time());
  unit_tab_to_column(unit, 48);
  write_listing_text(unit, 104);
  unit_write_integer(unit, listing_page_counter(), 4);
}

}  // namespace

// The view holds pointers that are read again at each use, so later changes to the settings take
// effect without binding again. The pointed-to values must outlive the binding.
void listing_bind_settings(const listing_settings_view& view) {
  st.view = view;
}

// A positive option is the page length itself, 0 means unlimited and a negative one selects the
// default: 50 gives 50, and -1 gives the default.
int32_t listing_page_lines_for(int32_t lines_option) {
  if (lines_option >= 1) return lines_option;
  return lines_option == 0 ? listing_unlimited_page_lines : listing_default_page_lines;
}

// A page length below 1 is a settings record not filled yet: the default holds until it is.
int32_t listing_page_length() {
  return st.view.page_lines != nullptr && *st.view.page_lines >= 1 ? *st.view.page_lines
                                                                     : listing_default_page_lines;
}

int32_t listing_width() { return st.view.page_width != nullptr ? *st.view.page_width : listing_default_width; }

// Returns a reference so the page break can advance the counter in place. Binding a counter later
// switches to its value; the own count is not carried over.
int32_t& listing_page_counter() { return st.view.page_counter != nullptr ? *st.view.page_counter : st.own_counter; }

int32_t listing_processors() { return st.view.processors != nullptr ? *st.view.processors : 0; }

counted_string listing_title() { return cs(field_or_blank(st.view.title), listing_title_length); }
counted_string listing_version() { return cs(field_or_blank(st.view.version), listing_version_length); }
counted_string listing_time() { return cs(field_or_blank(st.view.time), listing_time_length); }

counted_string listing_date() { return cs(field_or_blank(st.view.date), listing_date_length); }

counted_string listing_unit_name() {
  const scope_unit_state& unit = sym_live_unit();
  // Keeps the length within the name field even if the stored one is negative or too large.
  const int32_t length = std::clamp(unit.unit_name_length, int32_t{0}, unit_name_length_max);
  return cs(unit.unit_name.c, length);
}

int32_t list_page_line_count(int32_t unit) {
  if (unit == 0) return 0;
  return unit_entry(unit).lines_on_page;
}

// A page is full once its count reaches the page length: with 60, a count of 59 returns false and
// 60 starts a page. True tells the caller that a header was written.
bool Checkforfullpage(int32_t& unit, bool force, bool source, counted_string subtitle) {
  if (list_page_line_count(unit) < listing_page_length() && !force) return false;
  int32_t& counter = listing_page_counter();
  // Counted up before the header, which prints this value. The unsigned addition avoids undefined
  // signed overflow at the largest value.
  counter = static_cast<int32_t>(static_cast<std::uint32_t>(counter) + 1u);
  unit_page_eject(unit);
  // Only the exact narrow width selects the two-line header; any other width gets the wide one.
  if (listing_width() != listing_narrow_width)
    wide_header(unit, source, subtitle);
  else
    narrow_header(unit, source, subtitle);
  // The headers leave their last line open: the first call ends it, the second adds a blank line.
  LQQPLN(unit);
  LQQPLN(unit);
  return true;
}

// Drops the binding and zeroes the own counter; a counter that was bound keeps its value.
void listing_page_module_reset() { st = listing_page_state{}; }

}  // namespace lor
