// Resolution of on/off switches and keyword families: for every on/off or keyword option that
// resolution handles, whether this kernel accepts it and what its cells hold when the user did not
// set them; the language settings that set kernel options 104 (blank padding), 75 (free form) and
// 84 (scan) at global scope; and two warnings about option combinations.
#pragma once

namespace lor {

// The plain on/off options and the header-file options.
void opt_resolve_onoff();
void opt_resolve_header_files();

// The language settings, run by opt_resolve_language before the groups.
void opt_resolve_blank_padding();
void opt_resolve_free_form();
void opt_resolve_scan();
void opt_resolve_syntax();

// The keyword families.
void opt_resolve_aggressive();
void opt_resolve_assume();
void opt_resolve_autodouble();
void opt_resolve_cmpoptions();
void opt_resolve_architecture();
void opt_resolve_dependencegraph();
void opt_resolve_directives();
void opt_resolve_dpc();
void opt_resolve_library_calls();
void opt_resolve_listoptions();
void opt_resolve_machine();
void opt_resolve_save();
void opt_resolve_scheduling();
// Also copies the letter cells into the switch block's suppress cells (the message masks).
void opt_resolve_suppress();
void opt_resolve_natural_translate();

// Warnings 200507 about combinations (the options themselves are rejected later).
void opt_check_translate_n(bool report);
void opt_check_assume_aggressive(bool report);

}  // namespace lor
