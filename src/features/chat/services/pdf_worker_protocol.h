#pragma once

// How the app talks to its PDF worker (corvanell-pdf-worker, built from
// src/modules/pdf and installed beside the modules). A PDF from outside can
// send the renderer into an endless loop or ask it for gigabytes, so PDF
// work runs in that separate process, which the app stops after a time
// limit and starts under a memory limit. Only the standard library here:
// the worker builds against this header and pdf_document.h alone.
//
//   corvanell-pdf-worker count
//   corvanell-pdf-worker render <pages> <width> <max side>
//
// The PDF's bytes come on standard input (read to its end, at most
// kPdfWorkerMaxInput bytes). Standard output carries lines, some followed
// by bytes:
//   "pages <n>\n"            count: the page count
//   "page <n> <size>\n"      render: page n (from 1) follows as <size> PNG bytes
//   "error <text>\n"         why the work stopped (nothing follows)
// "render" renders the first <pages> pages, <width> pixels wide on white
// paper; a page that would be taller than <max side> is rendered at that
// height instead. Each page is written as soon as it is done, so the pages
// before a crash still arrive.

namespace corvanell {

inline constexpr const char *kPdfWorkerProgram = "corvanell-pdf-worker";
inline constexpr const char *kPdfWorkerCount = "count";
inline constexpr const char *kPdfWorkerRender = "render";
// The attachment size limit: a larger input is not read.
inline constexpr long long kPdfWorkerMaxInput = 20971520;

} // namespace corvanell
