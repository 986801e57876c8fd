// Every call between the programs and the page, a row each: the one place
// both sides and the build take them from (no include guard: each includer
// defines the rows' macros).
//
//   FRACTIONS_PAGE_CALL(module, result, name, (parameters))
//       the page's function the programs call; `module` is the page's
//       script that answers it (platform/browser/scripts/calls.js hands it on)
//   FRACTIONS_PAGE_WAIT(module, result, name, (parameters))
//       one the program sleeps in until the page's promise settles (the
//       build gives Asyncify these names)
//   FRACTIONS_PROGRAM_CALL(result, name, (parameters))
//       the programs' function the page calls (exported by the build)
//
// page_functions.h declares them all for C++, so a definition that differs
// from its row does not compile; the build makes the page's side of the
// first two kinds (make_page_calls.js) and the module's export list; the
// JavaScript tests hold calls.js against the rows. Keep one row a line, and
// name every parameter: the page's side is made with those names.
//
// A function that can fail and waits returns a message for the caller to
// free, or null.
// clang-format off
FRACTIONS_PAGE_CALL(screen, void, fractions_device_open, (const char* program, const std::uint8_t* palette, int colourCount, int width, int height, double beepLevel, double beepFrequency, double beepSeconds, double beepRampSeconds))
FRACTIONS_PAGE_CALL(screen, void, fractions_present, (const std::uint8_t* pixels))
FRACTIONS_PAGE_CALL(keys, int, fractions_pad_keys, (char* out, int capacity))
FRACTIONS_PAGE_CALL(keys, int, fractions_next_key, (char* out, int capacity))
FRACTIONS_PAGE_WAIT(keys, void, fractions_wait_key, (double milliseconds))
FRACTIONS_PAGE_CALL(keys, void, fractions_offer_keys, (const char* lit, int textField, const char* fieldText, int fieldLimit, const char* rowKeys, int timed))
FRACTIONS_PAGE_CALL(keys, int, fractions_touch_in_use, ())
FRACTIONS_PAGE_CALL(sound, void, fractions_beep, ())
FRACTIONS_PAGE_CALL(sound, void, fractions_set_sound, (int on))
FRACTIONS_PAGE_CALL(sound, void, fractions_speak, (const char* text, int pace, int after))
FRACTIONS_PAGE_CALL(sound, void, fractions_stop_speech, ())
FRACTIONS_PAGE_CALL(sound, int, fractions_has_voice, ())
FRACTIONS_PAGE_CALL(screen, void, fractions_show_words, (const char* words))
FRACTIONS_PAGE_CALL(screen, void, fractions_hand_over, (const char* from))
FRACTIONS_PAGE_CALL(screen, void, fractions_set_work_under_way, (int underWay))
FRACTIONS_PAGE_CALL(screen, int, fractions_address_parameter, (const char* name, char* out, int capacity))
FRACTIONS_PAGE_CALL(screen, void, fractions_show_status, (const char* text))
FRACTIONS_PAGE_WAIT(screen, void, fractions_wait_start_again, ())
FRACTIONS_PAGE_CALL(print, void, fractions_show_print_job, (const char* name, const char* keptAs, const char* printerBytes, int printerLength, const char* html, int htmlLength))
FRACTIONS_PAGE_WAIT(files, char*, fractions_storage_load_all, (const char* folder, const char* recordFile))
FRACTIONS_PAGE_WAIT(files, char*, fractions_storage_record_opened, (const char* name))
FRACTIONS_PAGE_WAIT(files, char*, fractions_storage_record_written, (const char* name, double offset, const std::uint8_t* bytes, int length))
FRACTIONS_PAGE_CALL(files, void, fractions_storage_record_closed, (const char* name))
FRACTIONS_PAGE_WAIT(files, char*, fractions_storage_file_replaced, (const char* name))
FRACTIONS_PAGE_WAIT(files, char*, fractions_storage_file_to_be_read, (const char* name))
FRACTIONS_PAGE_WAIT(files, char*, fractions_storage_lines_appended, (const char* name, double offset, const std::uint8_t* bytes, int length))
FRACTIONS_PAGE_CALL(files, void, fractions_storage_student, (const std::uint8_t* key, int keyLength, const std::uint8_t* name, int nameLength))
FRACTIONS_PROGRAM_CALL(int, fractions_key_press, (const char* key, const char* code, int modifiers, char* out, int capacity))
FRACTIONS_PROGRAM_CALL(const char*, fractions_screenshot_name, ())
FRACTIONS_PROGRAM_CALL(double, fractions_records_limit, ())
FRACTIONS_PROGRAM_CALL(char*, fractions_records_report, (const char* bytes, int length, const char* journalBytes, int journalLength, int which))
FRACTIONS_PROGRAM_CALL(char*, fractions_records_merge, (const char* ours, int oursLength, const char* theirs, int theirsLength, double fileLength, char** merged, int* mergedLength))
FRACTIONS_PROGRAM_CALL(char*, fractions_journal_merge, (const char* ours, int oursLength, const char* journal, int journalLength, const char* theirs, int theirsLength, char** records, int* recordsLength, char** mergedJournal, int* mergedLength))
FRACTIONS_PROGRAM_CALL(char*, fractions_printouts_line, (const char* names))
// clang-format on
