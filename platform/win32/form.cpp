// Forms: one window class for all, created on first need, with the component
// library's rules for showing, closing, modal loops and placement.
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/controls.h"
#include "platform/win32/internal.h"

namespace plat {
namespace win {
namespace {

std::vector<Form*>& LiveForms() {
  static std::vector<Form*> forms;
  return forms;
}

LRESULT CALLBACK FormProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

ATOM FormAtom() {
  static const ATOM atom = [] {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof(wc);
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = FormProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kFormClass;
    return RegisterClassExA(&wc);
  }();
  return atom;
}

DWORD StyleOf(const FormState& state) {
  DWORD style = state.style == FormStyle::Dialog
                    ? WS_CAPTION | WS_POPUP
                    : WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME;
  if (state.parentForm) style = (style & ~WS_POPUP) | WS_CHILD | WS_CLIPSIBLINGS;
  return style;
}

DWORD ExStyleOf(const FormState& state) {
  DWORD exStyle = WS_EX_CONTROLPARENT;
  if (state.style == FormStyle::Dialog) exStyle |= WS_EX_DLGMODALFRAME;
  return exStyle;
}

SIZE OuterSize(const FormState& state) {
  RECT r{0, 0, state.bounds.width, state.bounds.height};
  if (state.clientSize) AdjustWindowRectEx(&r, StyleOf(state), FALSE, ExStyleOf(state));
  return {r.right - r.left, r.bottom - r.top};
}

RECT ScreenArea() { return {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}; }

RECT WorkArea() {
  RECT area{};
  if (!SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0))
    area = ScreenArea();
  return area;
}

POINT CentredIn(const RECT& area, SIZE size) {
  return {area.left + (area.right - area.left - size.cx) / 2,
          area.top + (area.bottom - area.top - size.cy) / 2};
}

// The window an OwnerFormCenter form centres over: its owner's top-level form.
HWND CentringWindow(const FormState& state) {
  Form* over = state.owner ? state.owner : state.ownerWindow;
  while (over && over->impl().form->parentForm) over = over->impl().form->parentForm;
  return over ? over->impl().hwnd : nullptr;
}

// Where the form goes the first time it comes on screen; later showings keep
// the place the user may have moved it to.
void PlaceForFirstShowing(Control::Impl& impl) {
  auto& state = *impl.form;
  if (state.placed) return;
  state.placed = true;
  RECT outer{};
  GetWindowRect(impl.hwnd, &outer);
  const SIZE size{outer.right - outer.left, outer.bottom - outer.top};
  POINT at{state.bounds.left, state.bounds.top};
  if (state.parentForm) {
    if (state.position != FormPosition::Designed) {
      RECT client{};
      GetClientRect(state.parentForm->impl().hwnd, &client);
      at = CentredIn(client, size);
    }
  } else if (state.position == FormPosition::ScreenCenter) {
    at = CentredIn(ScreenArea(), size);
  } else if (state.position == FormPosition::OwnerFormCenter) {
    HWND over = CentringWindow(state);
    RECT area{};
    if (over && IsWindowVisible(over))
      GetWindowRect(over, &area);
    else
      area = WorkArea();
    at = CentredIn(area, size);
  }
  SetWindowPos(impl.hwnd, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The icon resource at the system's small size (title bar) and large size
// (taskbar button, Alt+Tab). Shared icons belong to the system, which frees them.
void SetIcons(HWND hwnd, int resource) {
  const struct {
    WPARAM which;
    int width, height;
  } sizes[] = {{ICON_SMALL, SM_CXSMICON, SM_CYSMICON}, {ICON_BIG, SM_CXICON, SM_CYICON}};
  for (const auto& size : sizes) {
    HANDLE icon = LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(resource), IMAGE_ICON,
                             GetSystemMetrics(size.width), GetSystemMetrics(size.height), LR_SHARED);
    if (icon) SendMessageA(hwnd, WM_SETICON, size.which, reinterpret_cast<LPARAM>(icon));
  }
}

// A child form shown while its parent was hidden comes on screen with the
// parent, and is placed then, after the parent's size at that moment.
void PlaceChildrenComingOnScreen(Form& parent) {
  for (Form* child : LiveForms()) {
    auto& impl = child->impl();
    if (impl.form->parentForm == &parent && impl.visible && impl.hwnd) PlaceForFirstShowing(impl);
  }
}

void AlignClientControls(Control::Impl& impl) {
  RECT client{};
  GetClientRect(impl.hwnd, &client);
  for (Control* child : impl.children) {
    auto& c = child->impl();
    if (!(c.flags & kAlignClient) || !c.hwnd) continue;
    c.bounds = {0, 0, client.right, client.bottom};
    MoveWindow(c.hwnd, 0, 0, client.right, client.bottom, TRUE);
  }
}

void HideForm(Form& form) {
  auto& impl = form.impl();
  impl.visible = false;
  if (impl.hwnd) ShowWindow(impl.hwnd, SW_HIDE);
  ApplyAnimations(form);
}

// No exception may cross the window procedure; a question that cannot be
// answered lets the session end, as a window that does not handle it does.
bool AgreesToEndSession(const Form& form) {
  if (!form.OnQueryEndSession) return true;
  try {
    return form.OnQueryEndSession();
  } catch (...) {
    return true;
  }
}

LRESULT CALLBACK FormProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
    auto* form = static_cast<Form*>(create->lpCreateParams);
    form->impl().hwnd = hwnd;
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
  }
  auto* form = reinterpret_cast<Form*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  if (!form) return DefWindowProcA(hwnd, message, wParam, lParam);
  auto& impl = form->impl();
  switch (message) {
    case WM_NCDESTROY:
      SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
      impl.hwnd = nullptr;
      break;
    case WM_PAINT: {
      // The painting is validated before OnPaint, so work done inside OnPaint that
      // processes messages does not get the same WM_PAINT again.
      PAINTSTRUCT ps;
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      if (!impl.dying) Fire(form->OnPaint);
      return 0;
    }
    case WM_CLOSE:
      try {
        form->Close();
      } catch (...) {
        ReportException();
      }
      return 0;
    case WM_QUERYENDSESSION:
      return AgreesToEndSession(*form) ? TRUE : FALSE;
    case WM_ENDSESSION:
      if (wParam) Fire(form->OnEndSession);
      return 0;
    case WM_SIZE:
      AlignClientControls(impl);
      break;
    case WM_COMMAND:
      if (lParam && !impl.dying && DecodeCommand(wParam, lParam) == 0) return 0;
      break;
    case WM_NOTIFY: {
      LRESULT result = 0;
      if (!impl.dying && DecodeNotify(lParam, result)) return result;
      break;
    }
    case WM_SETCURSOR:
      if (ApplyScreenCursor()) return TRUE;
      break;
    case WM_ACTIVATE:
      if (LOWORD(wParam) == WA_INACTIVE) {
        HWND focus = GetFocus();
        if (focus && IsChild(hwnd, focus)) impl.form->lastFocus = focus;
      }
      break;
    case WM_NEXTDLGCTL: {
      // IsDialogMessage moves the focus for a label's access key with this
      // message, which only the dialog procedure handles otherwise.
      HWND target = LOWORD(lParam) ? reinterpret_cast<HWND>(wParam)
                                   : GetNextDlgTabItem(hwnd, GetFocus(), wParam != 0);
      if (target) SetFocus(target);
      return 0;
    }
    case WM_SETFOCUS: {
      HWND target = impl.form->lastFocus;
      if (!target || !IsWindow(target) || !IsChild(hwnd, target))
        target = GetNextDlgTabItem(hwnd, nullptr, FALSE);
      if (target && target != hwnd) {
        SetFocus(target);
        return 0;
      }
      break;
    }
    default:
      break;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

BOOL CALLBACK DisableOthers(HWND hwnd, LPARAM data) {
  auto* list = reinterpret_cast<std::vector<HWND>*>(data);
  if (hwnd != list->front() && IsWindowVisible(hwnd) && IsWindowEnabled(hwnd)) {
    EnableWindow(hwnd, FALSE);
    list->push_back(hwnd);
  }
  return TRUE;
}

// Disables the other top-level windows of the thread while a modal form runs
// and enables them again on every way out.
class TaskWindowsDisabled {
 public:
  explicit TaskWindowsDisabled(HWND modal) : windows_{modal} {
    EnumThreadWindows(GetCurrentThreadId(), DisableOthers, reinterpret_cast<LPARAM>(&windows_));
  }
  ~TaskWindowsDisabled() {
    for (std::size_t i = 1; i < windows_.size(); ++i)
      if (IsWindow(windows_[i])) EnableWindow(windows_[i], TRUE);
  }
  TaskWindowsDisabled(const TaskWindowsDisabled&) = delete;
  TaskWindowsDisabled& operator=(const TaskWindowsDisabled&) = delete;

 private:
  std::vector<HWND> windows_;  // [0] is the modal form itself
};

}  // namespace

bool IsFormWindow(HWND hwnd) { return hwnd && GetClassWord(hwnd, GCW_ATOM) == FormAtom(); }

}  // namespace win

namespace {

std::unique_ptr<Control::Impl> FormImpl(Form* owner, const FormLayout& layout) {
  auto impl = std::make_unique<Control::Impl>();
  impl->kind = ControlKind::Form;
  impl->name = layout.name ? layout.name : "";
  impl->bounds = layout.bounds;
  impl->text = layout.caption ? layout.caption : "";
  impl->visible = false;
  auto state = std::make_unique<win::FormState>();
  state->caption = impl->text;
  state->fontFace = layout.font.face ? layout.font.face : "MS Sans Serif";
  state->font = layout.font;
  state->font.face = nullptr;  // the copy in fontFace outlives the layout's pointer
  state->bounds = layout.bounds;
  state->clientSize = layout.clientSize;
  state->style = layout.style;
  state->icon = layout.icon;
  state->position = layout.position;
  state->owner = owner;
  state->normalFont.Reset(
      CreateFontA(layout.font.height, 0, 0, 0, layout.font.bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE,
                  FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                  DEFAULT_PITCH | FF_DONTCARE, state->fontFace.c_str()));
  impl->form = std::move(state);
  return impl;
}

}  // namespace

Form::Form(Form* owner, const FormLayout& layout) : Control(FormImpl(owner, layout)) {
  win::LiveForms().push_back(this);
}

Form::~Form() {
  auto& impl = this->impl();
  impl.dying = true;
  if (impl.hwnd) DestroyWindow(impl.hwnd);
  auto& forms = win::LiveForms();
  forms.erase(std::remove(forms.begin(), forms.end(), this), forms.end());
  for (Form* other : forms) {
    auto& state = *other->impl().form;
    if (state.owner == this) state.owner = nullptr;
    if (state.parentForm == this) state.parentForm = nullptr;
    if (state.ownerWindow == this) state.ownerWindow = nullptr;
  }
}

void Form::SetParent(Form& parent) {
  auto& state = *impl().form;
  state.parentForm = &parent;
  state.ownerWindow = nullptr;
  if (!impl().hwnd) return;
  parent.HandleNeeded();
  SetWindowLongPtrA(impl().hwnd, GWL_STYLE,
                    static_cast<LONG_PTR>(win::StyleOf(state)) |
                        (GetWindowLongPtrA(impl().hwnd, GWL_STYLE) & WS_VISIBLE));
  ::SetParent(impl().hwnd, parent.impl().hwnd);
}

void Form::SetParentWindow(Form& owner) {
  auto& state = *impl().form;
  owner.HandleNeeded();
  state.ownerWindow = &owner;
  if (impl().hwnd)
    SetWindowLongPtrA(impl().hwnd, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(owner.impl().hwnd));
}

void Form::HandleNeeded() {
  auto& impl = this->impl();
  if (impl.hwnd) return;
  auto& state = *impl.form;
  HWND parent = nullptr;
  if (state.parentForm) {
    state.parentForm->HandleNeeded();
    parent = state.parentForm->impl().hwnd;
  } else if (state.ownerWindow) {
    state.ownerWindow->HandleNeeded();
    parent = state.ownerWindow->impl().hwnd;
  }
  const SIZE size = win::OuterSize(state);
  // FormProc stores the window in impl.hwnd at WM_NCCREATE.
  CreateWindowExA(win::ExStyleOf(state),
                  reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(win::FormAtom())),
                  impl.text.c_str(), win::StyleOf(state), state.bounds.left, state.bounds.top,
                  size.cx, size.cy, parent, nullptr, GetModuleHandleA(nullptr), this);
  if (!impl.hwnd) {
    const DWORD error = GetLastError();
    throw EWindowError("The window " + impl.name + " could not be created (system error " +
                           std::to_string(error) + ").",
                       error);
  }
  if (state.icon) win::SetIcons(impl.hwnd, state.icon);
  win::CreateChildren(*this);
  // WM_SIZE came before the controls existed.
  SendMessageA(impl.hwnd, WM_SIZE, SIZE_RESTORED, 0);
}

void Form::Show() {
  auto& impl = this->impl();
  impl.visible = true;
  HandleNeeded();
  if (!impl.hwnd) return;
  // OnShow marks the change from hidden to on screen, not each call.
  const bool wasShowing = IsWindowVisible(impl.hwnd) != FALSE;
  const bool first = !impl.form->placed;
  Form* parent = impl.form->parentForm;
  if (!parent || parent->Showing()) {
    win::PlaceForFirstShowing(impl);
    win::PlaceChildrenComingOnScreen(*this);
  }
  if (parent) {
    SetWindowPos(impl.hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    ShowWindow(impl.hwnd, SW_SHOW);
  } else {
    ShowWindow(impl.hwnd, first ? SW_SHOWNORMAL : SW_SHOW);
  }
  win::ApplyAnimations(*this);
  if (!wasShowing && IsWindowVisible(impl.hwnd)) Fire(OnShow);
}

void Form::Close() {
  auto& state = *impl().form;
  if (!state.inModal && OnCloseQuery && !OnCloseQuery()) return;
  Fire(OnClose);
  if (state.inModal) {
    state.modalDone = true;
    PostMessageA(impl().hwnd, WM_NULL, 0, 0);  // wakes the modal loop's GetMessage
    return;
  }
  win::HideForm(*this);
  if (win::MainForm() == this) PostQuitMessage(0);
}

void Form::ShowModal() {
  auto& state = *impl().form;
  if (state.inModal) return;
  win::DefaultCursorScope cursor;
  HandleNeeded();
  if (!impl().hwnd) return;
  state.inModal = true;
  state.modalDone = false;
  {
    win::TaskWindowsDisabled disabled(impl().hwnd);
    Show();
    MSG msg;
    while (!state.modalDone && impl().hwnd) {
      const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
      if (got == 0) {
        PostQuitMessage(static_cast<int>(msg.wParam));  // the outer loop must see it too
        break;
      }
      if (got < 0) break;
      win::DispatchOne(msg);
    }
  }  // enabled again before this form hides, so that Windows activates the
     // owner when it goes: an owner disabled before it came up stays so, and
     // another window (maybe another program's) is activated instead
  state.inModal = false;
  win::HideForm(*this);
}

void Form::BringToFront() {
  HWND hwnd = impl().hwnd;
  // Refused (the result ignored on purpose) unless the program had the
  // user's last input or is in front already: the system's foreground rule.
  if (hwnd && IsWindowVisible(hwnd)) SetForegroundWindow(hwnd);
}

void Form::PostClose() {
  // Not sent: the close runs from the message loop, after the caller has returned.
  if (impl().hwnd) PostMessageA(impl().hwnd, WM_CLOSE, 0, 0);
}

bool Form::Showing() const { return impl().hwnd && IsWindowVisible(impl().hwnd); }

void Form::SetSessionEndReason(const std::string& reason) {
  HWND hwnd = impl().hwnd;
  if (!hwnd) return;
  // Failures of both are ignored on purpose: the refusal stands without its words.
  if (reason.empty()) {
    ShutdownBlockReasonDestroy(hwnd);
    return;
  }
  // The reason is taken as wide text only: the ANSI code page's, converted.
  const int length = MultiByteToWideChar(CP_ACP, 0, reason.c_str(), -1, nullptr, 0);
  if (length <= 0) return;
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, reason.c_str(), -1, &wide[0], length);
  ShutdownBlockReasonCreate(hwnd, wide.c_str());
}

Form* Form::Owner() const { return impl().form->owner; }

}  // namespace plat
