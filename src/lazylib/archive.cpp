/*
 * Stands in for part of libarchive by defining C functions with the library's own names and
 * signatures that pass each call to a shared library opened at run time. The forwarders all get
 * their handle from archiveLib and each keeps its resolved pointer in a function static. Since the
 * real headers are included, a signature that disagrees with libarchive's declaration doesn't
 * compile.
 */
#include <archive.h>
#include <archive_entry.h>

#include "lazylib/forward.h"

namespace {
void* archiveLib() {
  // Open tries these in order and stops at the null, which must stay last. Within each platform's
  // pair the name with the library version comes before the plain one.
  static const char* const names[] = {"libarchive.so.13", "libarchive.so", "libarchive.13.dylib",
                                      "libarchive.dylib", nullptr};
  // The static is set once, even when several threads arrive together. A null result is kept too,
  // so a library installed later is only found by a new process. The handle is never closed,
  // because the forwarders hold pointers into it.
  static void* lib = nolk::lazylib::Open(names);
  return lib;
}
}  // namespace

using A = struct archive;
using E = struct archive_entry;

// The last argument is the result when the library or symbol is missing. Status calls give
// ARCHIVE_FATAL, while archive_write_data gives -1 because its normal result is a byte count. A
// void() fallback is there because the macro expands to "return fallback;", which needs an
// expression of type void in a void function.
NOLK_FORWARD(archiveLib, A*, archive_write_new, (void), (), nullptr)
NOLK_FORWARD(archiveLib, int, archive_write_free, (A * a), (a), ARCHIVE_FATAL)
NOLK_FORWARD(archiveLib, int, archive_write_close, (A * a), (a), ARCHIVE_FATAL)
NOLK_FORWARD(archiveLib, int, archive_write_set_format_zip, (A * a), (a), ARCHIVE_FATAL)
NOLK_FORWARD(archiveLib, int, archive_write_set_format_pax_restricted, (A * a), (a), ARCHIVE_FATAL)
NOLK_FORWARD(archiveLib, int, archive_write_set_format_ustar, (A * a), (a), ARCHIVE_FATAL)
NOLK_FORWARD(archiveLib, int, archive_write_set_format_gnutar, (A * a), (a), ARCHIVE_FATAL)
NOLK_FORWARD(archiveLib, int, archive_write_add_filter_gzip, (A * a), (a), ARCHIVE_FATAL)
NOLK_FORWARD(archiveLib, int, archive_write_add_filter_none, (A * a), (a), ARCHIVE_FATAL)
NOLK_FORWARD(archiveLib, int, archive_write_set_options, (A * a, const char* o), (a, o), ARCHIVE_FATAL)
NOLK_FORWARD(archiveLib, int, archive_write_set_bytes_per_block, (A * a, int n), (a, n), ARCHIVE_FATAL)
NOLK_FORWARD(archiveLib, int, archive_write_set_bytes_in_last_block, (A * a, int n), (a, n),
             ARCHIVE_FATAL)
NOLK_FORWARD(archiveLib, int, archive_write_open_fd, (A * a, int fd), (a, fd), ARCHIVE_FATAL)
NOLK_FORWARD(archiveLib, int, archive_write_open_filename, (A * a, const char* f), (a, f),
             ARCHIVE_FATAL)
NOLK_FORWARD(archiveLib, int, archive_write_header, (A * a, E* e), (a, e), ARCHIVE_FATAL)
NOLK_FORWARD(archiveLib, la_ssize_t, archive_write_data, (A * a, const void* p, size_t n), (a, p, n),
             -1)
NOLK_FORWARD(archiveLib, int, archive_write_finish_entry, (A * a), (a), ARCHIVE_FATAL)
NOLK_FORWARD(archiveLib, const char*, archive_error_string, (A * a), (a), "libarchive is not available")
NOLK_FORWARD(archiveLib, int, archive_errno, (A * a), (a), 0)

NOLK_FORWARD(archiveLib, E*, archive_entry_new, (void), (), nullptr)
NOLK_FORWARD(archiveLib, void, archive_entry_free, (E * e), (e), void())
NOLK_FORWARD(archiveLib, void, archive_entry_copy_stat, (E * e, const struct stat* st), (e, st), void())
NOLK_FORWARD(archiveLib, void, archive_entry_set_pathname, (E * e, const char* p), (e, p), void())
NOLK_FORWARD(archiveLib, void, archive_entry_set_size, (E * e, la_int64_t n), (e, n), void())
NOLK_FORWARD(archiveLib, void, archive_entry_set_filetype, (E * e, unsigned int t), (e, t), void())
NOLK_FORWARD(archiveLib, void, archive_entry_set_perm, (E * e, mode_t m), (e, m), void())
NOLK_FORWARD(archiveLib, void, archive_entry_set_mtime, (E * e, time_t t, long ns), (e, t, ns), void())
NOLK_FORWARD(archiveLib, void, archive_entry_unset_atime, (E * e), (e), void())
NOLK_FORWARD(archiveLib, void, archive_entry_unset_ctime, (E * e), (e), void())
NOLK_FORWARD(archiveLib, void, archive_entry_unset_birthtime, (E * e), (e), void())
