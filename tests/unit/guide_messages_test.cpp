// The user guide's message table against the string table: every text a box
// of korveltools can show has its row, so a new message cannot ship without
// what to do about it. Texts of windows (titles, tabs, buttons, labels, the
// wait window's lines and the log-off screen's) are no messages; they are
// named here one by one, so that a new entry counts as a message until it is
// placed among them.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "resources/string_table.h"
#include "resources/strings.h"

namespace {

// Where each shows: the form's and the folder picker's titles, the tabs,
// buttons and labels, the wait window's caption and lines and the copy
// window's titles, the check's among them (ProgressMessage, BackupRestore,
// BackupCheck), the log-off screen.
const std::set<int> kWindowTexts = {
    res::sSelectBackupDir,   res::sTabBackup,           res::sTabClean,
    res::sTabRepair,         res::sBackupInProgress,    res::sCleaningInProgress,
    res::sConnecting,        res::sDisconnecting,       res::sRepairInProgress,
    res::sCheckInProgress,   res::sRestoring,           res::sPleaseWait,
    res::sMainTitle,         res::sBtnRepair,           res::sRepairDescription,
    res::sCleanDescription,  res::sBtnClean,            res::sReservedSpace,
    res::sUsedSpace,         res::sBtnBackup,           res::sBtnBrowse,
    res::sBtnRestore,        res::sBackupDescription,   res::sBackupFolder,
    res::sReasonBackup,      res::sReasonRestore,       res::sReasonClean,
    res::sReasonRepair,      res::sReasonStartUp,       res::sReasonClose,
    res::sCheckingBackup,    res::sCheckingRestore,
};

std::string ReadGuide() {
  std::ifstream file(KORVEL_USER_GUIDE);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The messages the table lists: each bold text in the first cell of a row
// under "## Messages", as a reader sees it, without Markdown's escapes and
// with the stand-in for a figure (*n*) as plain text.
std::vector<std::string> ListedMessages(const std::string& guide) {
  std::vector<std::string> listed;
  std::istringstream lines(guide);
  std::string line;
  bool inSection = false;
  while (std::getline(lines, line)) {
    if (line.rfind("## ", 0) == 0) inSection = line == "## Messages";
    if (!inSection || line.rfind("| ", 0) != 0) continue;
    const std::string cell = line.substr(2, line.find(" |", 1) - 2);
    for (std::size_t open = cell.find("**"); open != std::string::npos;) {
      const std::size_t close = cell.find("**", open + 2);
      if (close == std::string::npos) break;
      std::string plain;
      for (std::size_t i = open + 2; i < close; ++i) {
        if (cell[i] == '*') continue;  // no message holds one
        if (cell[i] == '\\' && i + 1 < close) ++i;
        plain += cell[i];
      }
      listed.push_back(plain);
      open = cell.find("**", close + 2);
    }
  }
  return listed;
}

// A message with a figure filled in ("%s") is listed with its words around
// it, whatever stands for the figure; any other message word for word.
bool Lists(const std::string& listed, const std::string& message) {
  std::size_t at = 0;
  std::size_t from = 0;
  for (;;) {
    const std::size_t placeholder = message.find("%s", from);
    const std::string part = message.substr(from, placeholder - from);
    const std::size_t found = listed.find(part, at);
    if (found == std::string::npos || (from == 0 && found != 0)) return false;
    at = found + part.size();
    if (placeholder == std::string::npos) return at == listed.size();
    from = placeholder + 2;
  }
}

TEST(GuideMessagesTest, TheMessageTableListsEveryMessageOfTheStringTable) {
  const std::string guide = ReadGuide();
  ASSERT_FALSE(guide.empty()) << "cannot read " << KORVEL_USER_GUIDE;
  const std::vector<std::string> listed = ListedMessages(guide);
  ASSERT_FALSE(listed.empty()) << "no table under \"## Messages\" in " << KORVEL_USER_GUIDE;
  for (const auto& [number, text] : res::StringTable()) {
    if (kWindowTexts.count(number) != 0) continue;
    SCOPED_TRACE(number);
    EXPECT_TRUE(std::any_of(listed.begin(), listed.end(),
                            [&](const std::string& row) { return Lists(row, text); }))
        << "the guide's message table has no row for \"" << text
        << "\" (a text of a window, not of a box, belongs in kWindowTexts)";
  }
}

// The reading itself: only bold texts of the first cell, escapes gone, any
// text for a figure; a table under another heading lists nothing.
TEST(GuideMessagesTest, ABoldTextOfTheFirstCellIsAListedMessage) {
  const std::string guide =
      "## Messages\n\n| message | when |\n|---|---|\n"
      "| a box, then **Repair Complete\\! Some errors** | **Repair** |\n"
      "| **Windows failed (system error *n*).** | start |\n"
      "## Other\n| **Backup finished.** | x |\n";
  const std::vector<std::string> listed = ListedMessages(guide);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_TRUE(Lists(listed[0], "Repair Complete! Some errors"));
  EXPECT_FALSE(Lists(listed[0], "Repair Complete!"));
  EXPECT_TRUE(Lists(listed[1], "Windows failed (system error %s)."));
  EXPECT_FALSE(Lists(listed[1], "Windows refused (system error %s)."));
}

}  // namespace
