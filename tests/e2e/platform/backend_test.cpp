// The Windows back-end's forms, controls, registry, files and system services,
// used in this process as the programs use them, and looked at through the
// native windows they make.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

// <windows.h> maps these names to their A/W functions; the platform's are plain functions.
#undef DeleteFile
#undef GetWindowsDirectory
#undef LoadLibrary
#undef MoveFile

#include "backend_ids.h"
#include "driver.h"
#include "platform/application.h"
#include "platform/controls.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/system.h"

namespace {

using namespace plat;

const FontLayout kFont{"MS Sans Serif", -11};
const char kMainTitle[] = "Platform check";
const FormLayout kMainLayout{
    "Main", {0, 0, 480, 330}, true, FormStyle::Sizeable, FormPosition::ScreenCenter,
    kFont,  kMainTitle};
const FormLayout kWaitLayout{
    "Wait", {0, 0, 283, 30}, true, FormStyle::Dialog, FormPosition::OwnerFormCenter,
    kFont,  "Please wait"};

// A page of a form and the other kinds of controls the programs use.
class MainForm : public Form {
 public:
  MainForm()
      : Form(nullptr, kMainLayout),
        pages(*this, {"Pages", {0, 0, 100, 100}, "", kAlignClient}),
        general(pages, {"General", {}, "General"}),
        advanced(pages, {"Advanced", {}, "Advanced"}),
        tools(pages, {"Tools", {}, "Tools"}),
        group(general, {"Group", {8, 8, 452, 120}, "Database"}),
        caption(group, {"Caption", {12, 22, 0, 0}, "&Folder:", kAutoSize | kBold}),
        folder(group, {"Folder", {12, 40, 340, 21}, "C:\\korvel\\data"}),
        browse(group, {"Browse", {360, 38, 80, 25}, "&Browse..."}),
        picture(general, {"Picture", {12, 140, 40, 40}, "", kTransparent, kPictureId}),
        picture24(general, {"Picture24", {12, 186, 40, 40}, "", kTransparent, kPicture24Id}) {
    folder.OnChange = [this] { ++changes; };
    browse.OnClick = [this] { ++clicks; };
    OnShow = [this] { ++shows; };
  }

  PageControl pages;
  TabSheet general, advanced, tools;
  GroupBox group;
  Label caption;
  Edit folder;
  Button browse;
  Image picture, picture24;
  int changes = 0;
  int clicks = 0;
  int shows = 0;
};

// A form shown inside the main form, as the programs' wait window is.
class WaitForm : public Form {
 public:
  explicit WaitForm(Form& main) : Form(&main, kWaitLayout) {
    SetParent(main);
    OnShow = [this] { ++shows; };
  }
  int shows = 0;
};

HWND MainWindow() {
  return driver::FindTopLevel({"KorvelForm", kMainTitle, GetCurrentProcessId(), false});
}

HWND Child(const std::string& className, const std::string& text) {
  return driver::FindChild(MainWindow(), className, text);
}

std::vector<HWND> Pictures() {
  std::vector<HWND> pictures;
  for (HWND child : driver::FindChildren(MainWindow(), "Static"))
    if ((driver::Style(child) & SS_TYPEMASK) == SS_BITMAP) pictures.push_back(child);
  return pictures;
}

class BackendForms : public ::testing::Test {
 protected:
  void ShowMain() {
    main_.Show();
    app::ProcessMessages();
    ASSERT_TRUE(MainWindow()) << "no window titled \"" << kMainTitle << "\"";
  }

  std::vector<std::string> Tabs() const { return driver::TabCaptions(driver::TabControl(MainWindow())); }

  MainForm main_;
};

TEST_F(BackendForms, AFormInsideAnotherComesOnScreenWithItAndCentredInIt) {
  WaitForm wait(main_);
  wait.Show();
  EXPECT_TRUE(wait.Visible());
  EXPECT_FALSE(wait.Showing()) << "its parent is not on screen yet";
  EXPECT_EQ(wait.shows, 0);

  ShowMain();
  EXPECT_TRUE(wait.Showing());
  const HWND waitWindow = Child("KorvelForm", "Please wait");
  ASSERT_TRUE(waitWindow);
  RECT waitRect{}, client{};
  GetWindowRect(waitWindow, &waitRect);
  GetClientRect(MainWindow(), &client);
  MapWindowPoints(MainWindow(), nullptr, reinterpret_cast<POINT*>(&client), 2);
  EXPECT_NEAR(waitRect.left - client.left, client.right - waitRect.right, 1);

  wait.Close();
  EXPECT_FALSE(wait.Visible());
  EXPECT_FALSE(wait.Showing());
}

TEST_F(BackendForms, ShowingAFormOnScreenAgainRunsNoOnShow) {
  ShowMain();
  main_.Show();
  EXPECT_EQ(main_.shows, 1);
}

TEST_F(BackendForms, HiddenTabsLeaveTheRowAndComeBackInCreationOrder) {
  main_.advanced.SetTabVisible(false);
  main_.tools.SetTabVisible(false);
  main_.tools.SetTabVisible(true);
  ShowMain();
  EXPECT_EQ(Tabs(), (std::vector<std::string>{"General", "Tools"}));
  EXPECT_TRUE(IsWindowVisible(Child("KorvelPage", "General")));
  EXPECT_FALSE(IsWindowVisible(Child("KorvelPage", "Tools")));
  EXPECT_FALSE(IsWindowVisible(Child("KorvelPage", "Advanced")));

  // As a click on the second tab does: the tab control selects it and tells its parent.
  const HWND tabs = driver::TabControl(MainWindow());
  SendMessageA(tabs, TCM_SETCURSEL, 1, 0);
  NMHDR header{tabs, static_cast<UINT_PTR>(GetDlgCtrlID(tabs)), static_cast<UINT>(TCN_SELCHANGE)};
  SendMessageA(GetParent(tabs), WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header));
  EXPECT_EQ(main_.pages.ActivePage(), &main_.tools);
  EXPECT_TRUE(IsWindowVisible(Child("KorvelPage", "Tools")));
  EXPECT_FALSE(IsWindowVisible(Child("KorvelPage", "General")));

  // The active page's tab goes: its neighbour's page takes over.
  main_.tools.SetTabVisible(false);
  EXPECT_EQ(main_.pages.ActivePage(), &main_.general);
  EXPECT_EQ(Tabs(), std::vector<std::string>{"General"});
  EXPECT_TRUE(IsWindowVisible(Child("KorvelPage", "General")));
  EXPECT_FALSE(IsWindowVisible(Child("KorvelPage", "Tools")));

  // Shown again in any order, the tabs stand in creation order and the
  // selection follows the active page.
  main_.general.SetTabVisible(false);
  main_.advanced.SetTabVisible(true);
  main_.general.SetTabVisible(true);
  main_.tools.SetTabVisible(true);
  main_.advanced.SetTabVisible(false);
  EXPECT_EQ(Tabs(), (std::vector<std::string>{"General", "Tools"}));
  main_.pages.SetActivePage(main_.tools);
  EXPECT_EQ(SendMessageA(tabs, TCM_GETCURSEL, 0, 0), 1);
  EXPECT_TRUE(IsWindowVisible(Child("KorvelPage", "Tools")));
}

TEST_F(BackendForms, ThePageControlFillsTheFormAndALabelSizesToItsText) {
  ShowMain();
  RECT client{};
  GetClientRect(MainWindow(), &client);
  const Bounds pages = main_.pages.GetBounds();
  EXPECT_EQ(client.right, 480);
  EXPECT_EQ(pages.width, client.right);
  EXPECT_EQ(pages.height, client.bottom);
  const Bounds label = main_.caption.GetBounds();
  EXPECT_GT(label.width, 20);
  EXPECT_LT(label.width, 60);
  EXPECT_GT(label.height, 8);
}

TEST_F(BackendForms, AnEditReportsOnlyANewText) {
  ShowMain();
  main_.folder.SetText("C:\\korvel\\data");
  EXPECT_EQ(main_.changes, 0);
  main_.folder.SetText("C:\\korvel\\other");
  EXPECT_EQ(main_.changes, 1);
}

// A change the program makes runs the handler once, and what the handler
// raises reaches the program's call.
TEST_F(BackendForms, AFailingChangeRaisesToTheCallThatMadeIt) {
  ShowMain();
  main_.folder.OnChange = [this] {
    ++main_.changes;
    throw std::runtime_error("the change failed");
  };
  EXPECT_THROW(main_.folder.SetText("C:\\korvel\\third"), std::runtime_error);
  EXPECT_EQ(main_.changes, 1);
}

TEST_F(BackendForms, AButtonClicksOnceAndNotWhileDisabled) {
  ShowMain();
  SendMessageA(Child("Button", "&Browse..."), BM_CLICK, 0, 0);
  EXPECT_EQ(main_.clicks, 1);
  main_.browse.SetEnabled(false);
  main_.browse.Click();
  EXPECT_EQ(main_.clicks, 1);
}

// Keys go through the message loop's dialog handling: Tab moves in creation
// order, Alt+F to the control after the "&Folder:" label.
TEST_F(BackendForms, TabAndAnAcceleratorMoveTheFocus) {
  ShowMain();
  const HWND folder = Child("Edit", "C:\\korvel\\data");
  const HWND browse = Child("Button", "&Browse...");
  SetFocus(folder);
  PostMessageA(folder, WM_KEYDOWN, VK_TAB, 0);
  app::ProcessMessages();
  EXPECT_EQ(GetFocus(), browse);
  PostMessageA(browse, WM_SYSCHAR, 'f', 1 << 29);
  app::ProcessMessages();
  EXPECT_EQ(GetFocus(), folder);
}

// The pictures' grey background, 8-bit and 24-bit alike, is the button face.
TEST_F(BackendForms, APicturesGreyBackgroundShowsAsTheButtonFace) {
  ShowMain();
  const auto pictures = Pictures();
  ASSERT_EQ(pictures.size(), 2u);
  for (HWND picture : pictures) {
    UpdateWindow(picture);
    HDC dc = GetDC(picture);
    const COLORREF corner = GetPixel(dc, 1, 1);
    ReleaseDC(picture, dc);
    EXPECT_EQ(corner, GetSysColor(COLOR_BTNFACE));
  }
}

TEST_F(BackendForms, WmCloseClosesTheMainFormAndEndsTheLoop) {
  bool closed = false;
  main_.OnClose = [&] { closed = true; };
  ShowMain();
  PostMessageA(MainWindow(), WM_CLOSE, 0, 0);
  app::Run(main_);
  EXPECT_TRUE(closed);
  EXPECT_FALSE(main_.Visible());
}

TEST(BackendCursor, TheHourglassAndBackToTheArrow) {
  app::SetScreenCursor(crHourGlass);
  EXPECT_EQ(GetCursor(), LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_WAIT)));
  app::SetScreenCursor(crDefault);
  EXPECT_EQ(GetCursor(), LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW)));
}

class BackendRegistry : public ::testing::Test {
 protected:
  const std::string key_ = "Software\\KorvelPlatformCheck";
  void TearDown() override { RegDeleteTreeA(HKEY_CURRENT_USER, key_.c_str()); }

  void SetRaw(const std::string& name, DWORD type, const std::string& data) {
    driver::WriteValue(HKEY_CURRENT_USER, key_ + "\\a", name, type, data);
  }
};

TEST_F(BackendRegistry, ReadsStringsAsTheProgramsNeedThem) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(key_ + "\\b", true));
  ASSERT_TRUE(reg.OpenKey(key_ + "\\a", true));
  reg.WriteString("Name", "value with \"quotes\"");
  EXPECT_EQ(reg.ReadString("Name"), "value with \"quotes\"");
  EXPECT_EQ(reg.ReadString("Missing"), "");
  SetRaw("Number", REG_DWORD, std::string("\x07\0\0\0", 4));
  SetRaw("Unterminated", REG_SZ, "abc");
  SetRaw("Expand", REG_EXPAND_SZ, std::string("%PATH%\0x", 8));
  EXPECT_EQ(reg.ReadString("Unterminated"), "abc");
  EXPECT_EQ(reg.ReadString("Expand"), "%PATH%") << "unexpanded, up to its NUL";
  EXPECT_TRUE(reg.ValueExists("Number"));
  EXPECT_FALSE(reg.ValueExists("Missing"));
  EXPECT_EQ(reg.GetDataType("Name"), RegDataType::String);
  EXPECT_EQ(reg.GetDataType("Expand"), RegDataType::ExpandString);
  EXPECT_EQ(reg.GetDataType("Number"), RegDataType::Integer);
  EXPECT_EQ(reg.GetDataType("Missing"), RegDataType::Unknown);
  try {
    reg.ReadString("Number");
    ADD_FAILURE() << "a REG_DWORD read as a string";
  } catch (const ERegistryException& e) {
    EXPECT_STREQ(e.what(), "Invalid data type for 'Number'");
  }
}

TEST_F(BackendRegistry, OpensReadOnlyAndNamesTheSubkeys) {
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(key_ + "\\b", true));
    ASSERT_TRUE(reg.OpenKey(key_ + "\\a", true));
  }
  TRegistry readOnly(kKeyRead);
  ASSERT_TRUE(readOnly.OpenKeyReadOnly("\\" + key_)) << "a leading backslash is taken";
  EXPECT_EQ(readOnly.GetKeyNames(), (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(readOnly.OpenKey(key_ + "\\none", false));
}

TEST(BackendFiles, FindsHoldsCopiesMovesAndDeletes) {
  const std::string dir = driver::BinDir() + "backend-files";
  CreateDirectoryA(dir.c_str(), nullptr);
  const std::string source = dir + "\\source.bin", copy = dir + "\\plain.bin",
                    moved = dir + "\\moved.bin";
  ASSERT_TRUE(driver::WriteWholeFile(source, std::string(100000, 'k')));
  EXPECT_TRUE(fs::IsExistingFolder(dir));
  EXPECT_FALSE(fs::FileExists(dir));
  EXPECT_TRUE(fs::FileExists(source));
  EXPECT_TRUE(fs::FindsFile(source));
  EXPECT_FALSE(fs::FindsFile(dir));

  EXPECT_TRUE(fs::CanOpenExclusive(source));
  {
    driver::Handle held(
        CreateFileA(source.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held);
    EXPECT_FALSE(fs::CanOpenExclusive(source));
  }

  EXPECT_TRUE(fs::CopyFilePlain(source, copy, false));
  EXPECT_FALSE(fs::CopyFilePlain(source, copy, true)) << "failIfExists";
  EXPECT_TRUE(driver::SameFile(source, copy));
  EXPECT_TRUE(fs::MoveFile(copy, moved));
  EXPECT_FALSE(fs::FileExists(copy));
  EXPECT_TRUE(fs::DeleteFile(moved));
  EXPECT_FALSE(fs::FileExists(moved));
  fs::DeleteFile(source);
  RemoveDirectoryA(dir.c_str());
}

TEST(BackendSystem, LibrariesProgramsAndStrings) {
  EXPECT_EQ(os::PlatformId(), kPlatformWin32Nt);
  EXPECT_EQ(os::IsWow64(), sizeof(void*) == 4) << "WOW64 exactly for a 32-bit program";
  std::string windows;
  ASSERT_TRUE(os::GetWindowsDirectory(windows, MAX_PATH));
  EXPECT_GT(windows.size(), 3u);

  EXPECT_EQ(os::LoadLibrary("kernel32.dll"), 0) << "a name without a folder is refused";
  EXPECT_EQ(os::LoadLibrary(""), 0);
  const ModuleRef kernel = os::LoadLibrary(windows + "\\system32\\kernel32.dll");
  EXPECT_NE(kernel, 0);
  EXPECT_NE(os::GetProcAddress(kernel, "GetTickCount"), nullptr);
  os::FreeLibrary(kernel);
  os::FreeLibrary(0);

  EXPECT_EQ(os::StartProgram("no_such_program_here arg", SW_HIDE), 2);
  EXPECT_EQ(os::StartProgram("cmd.exe /c exit 0", SW_HIDE), 33);

  EXPECT_EQ(os::LoadResString(kStringId), "A string from the string table");
  EXPECT_EQ(os::LoadResString(9999), "");
}

TEST_F(BackendForms, FindsATopLevelWindowByClassAndTitle) {
  ShowMain();
  EXPECT_NE(os::FindTopWindow("KorvelForm", kMainTitle), 0);
  EXPECT_EQ(os::FindTopWindow("KorvelForm", "No such title"), 0);
}

}  // namespace
