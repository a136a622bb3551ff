// The simple page check of the listing sections that the C printer's module offers: the loop table,
// the loop summary, the cross-reference and the call summary, and the listing of inlined units. It
// shares the page length, the listing width, the page counter and the header fields of the listing
// (listing_page.hpp); its header prints the full 40-character title and puts the page title in a
// place of its own.
#pragma once
#include <cstdint>

#include "foundation/rtlib.hpp"

namespace lor {

// Starts a new page with its header when the page is full or force is set; true when it did.
bool cprint_page_check(int32_t& unit, bool force, counted_string page_title);

}  // namespace lor
