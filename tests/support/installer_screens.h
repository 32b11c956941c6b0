// What the end-to-end tests of the installers share: the prompts a person
// answers (those of tests/support/installer_texts.h), where the project's
// files are; the whole-file reads and writes of tests/support/temp_dir.h.
#pragma once

#include <string>

#include "support/installer_texts.h"
#include "support/temp_dir.h"
#include "support/terminal_session.h"

namespace hc11::e2e {

using test::deviceError;
using test::exitPrompt;
using test::modePrompt;
using test::resetPrompt;
using test::retryPrompt;

// The source tree (envoy/, demo/), as the build saw it.
inline std::string sourceDir() { return SOURCE_DIR; }

// How many rows, scrolled-off ones included, contain `text`. After ESC at
// the retry prompt, wait for the second mode prompt before typing the mode
// key: a letter that follows the ESC within the key decoder's short wait is
// Alt with that letter.
inline int rowsContaining(const ScreenModel& m, const std::string& text) {
  int n = 0;
  for (const auto& line : m.allLines()) n += line.find(text) != std::string::npos ? 1 : 0;
  return n;
}

// The cell at `col` (from 0) of the first screen row that starts with
// `rowStart`, or nothing when no row does.
inline const Cell* findCell(const TerminalSession& s, const std::string& rowStart, int col) {
  const ScreenModel& m = s.screen();
  for (int r = 0; r < m.rows(); ++r)
    if (m.line(r).rfind(rowStart, 0) == 0) return &m.cell(r, col);
  return nullptr;
}

}  // namespace hc11::e2e
