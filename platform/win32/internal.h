#pragma once
// Shared between the Win32 back-end's files only; nothing outside platform/win32
// includes this.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/controls.h"
#include "platform/events.h"

namespace plat::win {

// The one window class of every form; another copy of the program finds its
// main window by it.
inline constexpr char kFormClass[] = "KorvelForm";

// Owns a GDI object and deletes it on every way out.
class GdiObject {
 public:
  GdiObject() = default;
  explicit GdiObject(HGDIOBJ object) : object_(object) {}
  ~GdiObject() { Reset(); }
  GdiObject(const GdiObject&) = delete;
  GdiObject& operator=(const GdiObject&) = delete;
  void Reset(HGDIOBJ object = nullptr) {
    if (object_) DeleteObject(object_);
    object_ = object;
  }
  HGDIOBJ Get() const { return object_; }

 private:
  HGDIOBJ object_ = nullptr;
};

// Owns a kernel handle (a file, a process, a thread) and closes it on every
// way out. Both of the system's "no handle" values, null and
// INVALID_HANDLE_VALUE, mean none.
class KernelHandle {
 public:
  explicit KernelHandle(HANDLE handle = nullptr) : handle_(handle) {}
  ~KernelHandle() { Close(); }
  KernelHandle(const KernelHandle&) = delete;
  KernelHandle& operator=(const KernelHandle&) = delete;
  bool Valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  HANDLE Get() const { return handle_; }
  void Close() {
    if (Valid()) CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_;
};

struct FormState {
  std::string caption;
  std::string fontFace;
  Bounds bounds;
  bool clientSize = false;
  FormStyle style = FormStyle::Sizeable;
  FormPosition position = FormPosition::ScreenCenter;
  FontLayout font{};
  int icon = 0;
  Form* owner = nullptr;
  Form* parentForm = nullptr;   // SetParent: a child window of that form
  Form* ownerWindow = nullptr;  // SetParentWindow: a popup owned by that form
  GdiObject normalFont;
  GdiObject boldFont;
  bool placed = false;  // positioned for the first time it came on screen
  bool inModal = false;
  bool modalDone = false;
  HWND lastFocus = nullptr;  // restored when the form is activated again
};

}  // namespace plat::win

namespace plat {

struct Control::Impl {
  Control* self = nullptr;
  Control* parent = nullptr;
  ControlKind kind = ControlKind::Form;
  std::string name;
  Bounds bounds;
  std::string text;  // the text while there is no window
  unsigned flags = kNoFlags;
  int resource = 0;
  bool visible = true;
  bool enabled = true;
  bool dying = false;  // in ~Control: no more events
  bool settingText = false;  // inside SetText: its edit's EN_CHANGE is no event
  HWND hwnd = nullptr;
  std::vector<Control*> children;  // creation order = tab order

  // Page control and tab sheet.
  std::vector<TabSheet*> pages;
  TabSheet* activePage = nullptr;
  bool tabVisible = true;
  // Progress bar.
  int min = 0, max = 100, position = 0;
  // Animation.
  AnimationClip clip{};
  bool clipOpen = false;
  bool active = false;
  bool playing = false;  // active and on screen: the control draws its frames
  // Image.
  win::GdiObject bitmap;
  // Form.
  std::unique_ptr<win::FormState> form;
};

namespace win {

// Creates the native window of a control (and of its children) when its
// parent's window exists; does nothing otherwise.
void Realize(Control& control);
void CreateChildren(Control& parent);
HFONT FontFor(const Control& control);
Form* FormOf(const Control& control);
// A form's own window procedure decodes what its controls report.
LRESULT DecodeCommand(WPARAM wParam, LPARAM lParam);
bool DecodeNotify(LPARAM lParam, LRESULT& result);
void LayoutPages(Control::Impl& pageControl);
// Plays each active clip of the control and its children that is on screen
// now, and stops the others (a form shown or hidden).
void ApplyAnimation(Control::Impl& animate);
void ApplyAnimations(Control& control);
bool ApplyScreenCursor();
bool IsFormWindow(HWND hwnd);
Form* MainForm();
// The window that owns a box or dialog of the given form: none when the form
// is null or not on screen.
HWND DialogOwner(Form* owner);
// The shared part of every message loop: dialog keys for the active form, then dispatch.
void DispatchOne(MSG& msg);

// While a modal window or a box is up: no capture and the default cursor;
// the cursor of before comes back on every way out (the capture does not).
class DefaultCursorScope {
 public:
  DefaultCursorScope();
  ~DefaultCursorScope();
  DefaultCursorScope(const DefaultCursorScope&) = delete;
  DefaultCursorScope& operator=(const DefaultCursorScope&) = delete;

 private:
  std::int16_t saved_;
};

}  // namespace win
}  // namespace plat
