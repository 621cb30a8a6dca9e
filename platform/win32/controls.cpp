// Controls as native child windows. Each control's window carries its Control*
// in one window property (kControlProp), the only tie between the two, and one
// subclass procedure (ControlProc) that notices its destruction; containers
// pass their children's notifications up, so only a form's window procedure
// decodes them.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstddef>

#include "platform/controls.h"
#include "platform/win32/internal.h"

namespace plat {
namespace win {
namespace {

constexpr UINT_PTR kSubclassId = 1;
const char kPageClass[] = "KorvelPage";
// Names the property that holds a window's Control*: only our controls' windows have it.
const char kControlProp[] = "KorvelControl";

// IsDialogMessage sends WM_COMMAND with IDOK/IDCANCEL for Enter/Escape; ids
// from 100 on keep those from looking like one of our buttons.
int NextControlId() {
  static int next = 100;
  if (next >= 0xFFFF) next = 100;
  return next++;
}

bool IsContainer(ControlKind kind) {
  return kind == ControlKind::PageControl || kind == ControlKind::TabSheet ||
         kind == ControlKind::GroupBox;
}

Control* OurControl(HWND hwnd) {
  if (!hwnd) return nullptr;
  auto* control = static_cast<Control*>(GetPropA(hwnd, kControlProp));
  return control && !control->impl().dying ? control : nullptr;
}

// Where a container's child reported from: only our own controls' messages go
// up; the tab control's internal arrows and tooltips stay with it.
HWND SenderOf(UINT message, WPARAM, LPARAM lParam) {
  if (message == WM_NOTIFY) return reinterpret_cast<NMHDR*>(lParam)->hwndFrom;
  return reinterpret_cast<HWND>(lParam);
}

LRESULT CALLBACK ControlProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                             DWORD_PTR) {
  Control::Impl* impl = &static_cast<Control*>(GetPropA(hwnd, kControlProp))->impl();
  switch (message) {
    case WM_NCDESTROY:
      RemoveWindowSubclass(hwnd, ControlProc, kSubclassId);
      RemovePropA(hwnd, kControlProp);
      impl->hwnd = nullptr;
      return DefSubclassProc(hwnd, message, wParam, lParam);
    case WM_SETCURSOR:
      if (ApplyScreenCursor()) return TRUE;
      break;
    case WM_SIZE:
      if (impl->kind == ControlKind::PageControl) {
        LRESULT result = DefSubclassProc(hwnd, message, wParam, lParam);
        LayoutPages(*impl);
        return result;
      }
      break;
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
      if (IsContainer(impl->kind) && OurControl(SenderOf(message, wParam, lParam)))
        return SendMessageA(GetParent(hwnd), message, wParam, lParam);
      break;
    default:
      break;
  }
  return DefSubclassProc(hwnd, message, wParam, lParam);
}

void RegisterClasses() {
  static const bool registered = [] {
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_TAB_CLASSES | ICC_PROGRESS_CLASS | ICC_ANIMATE_CLASS |
                                              ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&icc);
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kPageClass;
    return RegisterClassExA(&wc) != 0;
  }();
  (void)registered;
}

// A label's access-key markers take no room: "&&" shows one "&", a single "&" none.
std::string ShownText(const std::string& text) {
  std::string shown;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && i + 1 < text.size())
      ++i;
    else if (text[i] == '&')
      continue;
    shown += text[i];
  }
  return shown;
}

class ScreenDc {
 public:
  ScreenDc() : dc_(GetDC(nullptr)) {}
  ~ScreenDc() { ReleaseDC(nullptr, dc_); }
  ScreenDc(const ScreenDc&) = delete;
  ScreenDc& operator=(const ScreenDc&) = delete;
  HDC Get() const { return dc_; }

 private:
  HDC dc_;
};

void SizeToText(Control& label) {
  auto& impl = label.impl();
  ScreenDc dc;
  HGDIOBJ old = SelectObject(dc.Get(), FontFor(label));
  const std::string shown = ShownText(label.Text());
  SIZE size{};
  GetTextExtentPoint32A(dc.Get(), shown.c_str(), static_cast<int>(shown.size()), &size);
  SelectObject(dc.Get(), old);
  impl.bounds.width = size.cx;
  impl.bounds.height = size.cy;
  if (impl.hwnd)
    SetWindowPos(impl.hwnd, nullptr, 0, 0, size.cx, size.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

int TabIndexOf(Control::Impl& pages, const TabSheet* sheet) {
  const int count = static_cast<int>(SendMessageA(pages.hwnd, TCM_GETITEMCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    TCITEMA item{};
    item.mask = TCIF_PARAM;
    if (SendMessageA(pages.hwnd, TCM_GETITEMA, static_cast<WPARAM>(i),
                     reinterpret_cast<LPARAM>(&item)) &&
        reinterpret_cast<const TabSheet*>(item.lParam) == sheet)
      return i;
  }
  return -1;
}

void InsertTab(Control::Impl& pages, TabSheet* sheet) {
  int index = 0;
  for (TabSheet* page : pages.pages) {
    if (page == sheet) break;
    if (page->impl().tabVisible) ++index;
  }
  std::string caption = sheet->Text();
  TCITEMA item{};
  item.mask = TCIF_TEXT | TCIF_PARAM;
  item.pszText = &caption[0];
  item.lParam = reinterpret_cast<LPARAM>(sheet);
  SendMessageA(pages.hwnd, TCM_INSERTITEMA, static_cast<WPARAM>(index),
               reinterpret_cast<LPARAM>(&item));
}

void RemoveTab(Control::Impl& pages, TabSheet* sheet) {
  const int index = TabIndexOf(pages, sheet);
  if (index >= 0) SendMessageA(pages.hwnd, TCM_DELETEITEM, static_cast<WPARAM>(index), 0);
}

// Only the active page is on screen; the tab row's selection follows it.
void ShowActivePage(Control::Impl& pages) {
  if (!pages.hwnd) return;
  SendMessageA(pages.hwnd, TCM_SETCURSEL,
               static_cast<WPARAM>(pages.activePage ? TabIndexOf(pages, pages.activePage) : -1), 0);
  for (TabSheet* page : pages.pages) {
    auto& impl = page->impl();
    if (!impl.hwnd) continue;
    const bool shown = page == pages.activePage && impl.tabVisible && impl.visible;
    ShowWindow(impl.hwnd, shown ? SW_SHOW : SW_HIDE);
  }
}

// The page that takes over when the active one loses its tab: the next visible
// one, else the one before.
TabSheet* NeighbourPage(Control::Impl& pages, TabSheet* leaving) {
  auto at = std::find(pages.pages.begin(), pages.pages.end(), leaving);
  for (auto it = at; it != pages.pages.end(); ++it)
    if (*it != leaving && (*it)->impl().tabVisible) return *it;
  for (auto it = at; it != pages.pages.begin();)
    if ((*--it)->impl().tabVisible) return *it;
  return nullptr;
}


// LR_LOADMAP3DCOLORS rewrites a colour table only; a picture stored with 24 or
// 32 bits a pixel gets its RGB(192,192,192) background turned into the
// button-face colour here.
void MapBackgroundToFace(HBITMAP bitmap) {
  DIBSECTION dib{};
  if (GetObjectA(bitmap, sizeof(dib), &dib) != sizeof(dib)) return;
  const BITMAP& bm = dib.dsBm;
  if (!bm.bmBits || (bm.bmBitsPixel != 24 && bm.bmBitsPixel != 32)) return;
  GdiFlush();  // the bits may be touched only when GDI is done with them
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  const int step = bm.bmBitsPixel / 8;
  for (int y = 0; y < bm.bmHeight; ++y) {
    auto* pixel = static_cast<BYTE*>(bm.bmBits) + static_cast<std::ptrdiff_t>(y) * bm.bmWidthBytes;
    for (int x = 0; x < bm.bmWidth; ++x, pixel += step) {
      if (pixel[0] != 192 || pixel[1] != 192 || pixel[2] != 192) continue;
      pixel[0] = GetBValue(face);  // DIB pixels are stored blue, green, red
      pixel[1] = GetGValue(face);
      pixel[2] = GetRValue(face);
    }
  }
}

void ApplyProgress(Control::Impl& impl) {
  if (!impl.hwnd) return;
  SendMessageA(impl.hwnd, PBM_SETRANGE32, static_cast<WPARAM>(impl.min), impl.max);
  SendMessageA(impl.hwnd, PBM_SETPOS, static_cast<WPARAM>(impl.position), 0);
}

}  // namespace

Form* FormOf(const Control& control) {
  const Control* c = &control;
  while (c && c->Kind() != ControlKind::Form) c = c->Parent();
  return c ? const_cast<Form*>(static_cast<const Form*>(c)) : nullptr;
}

HFONT FontFor(const Control& control) {
  Form* form = FormOf(control);
  if (!form) return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  auto& state = *form->impl().form;
  const bool bold = control.Kind() == ControlKind::Label && (control.impl().flags & kBold);
  if (bold && !state.boldFont.Get())
    state.boldFont.Reset(CreateFontA(state.font.height, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE,
                                     DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                                     DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                                     state.fontFace.c_str()));
  return static_cast<HFONT>(bold ? state.boldFont.Get() : state.normalFont.Get());
}

void LayoutPages(Control::Impl& pages) {
  if (!pages.hwnd) return;
  RECT area{};
  GetClientRect(pages.hwnd, &area);
  SendMessageA(pages.hwnd, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&area));
  for (TabSheet* page : pages.pages) {
    auto& impl = page->impl();
    impl.bounds = {area.left, area.top, area.right - area.left, area.bottom - area.top};
    if (impl.hwnd)
      MoveWindow(impl.hwnd, area.left, area.top, area.right - area.left, area.bottom - area.top,
                 TRUE);
  }
}

void CreateChildren(Control& parent) {
  // A copy: creating a child runs no program code, but keep the walk independent of the list.
  const std::vector<Control*> children = parent.impl().children;
  for (Control* child : children) Realize(*child);
}

void Realize(Control& control) {
  auto& impl = control.impl();
  if (impl.hwnd || !impl.parent || impl.kind == ControlKind::Form) return;
  HWND parentWindow = impl.parent->impl().hwnd;
  if (!parentWindow) return;
  RegisterClasses();

  const char* windowClass = "STATIC";
  DWORD style = WS_CHILD | WS_CLIPSIBLINGS;
  DWORD exStyle = 0;
  bool shown = impl.visible;
  switch (impl.kind) {
    case ControlKind::PageControl:
      windowClass = WC_TABCONTROLA;
      style |= WS_TABSTOP;
      exStyle |= WS_EX_CONTROLPARENT;
      break;
    case ControlKind::TabSheet: {
      windowClass = kPageClass;
      exStyle |= WS_EX_CONTROLPARENT;
      auto& pages = impl.parent->impl();
      shown = shown && impl.tabVisible && pages.activePage == &control;
      break;
    }
    case ControlKind::GroupBox:
      windowClass = "BUTTON";
      style |= BS_GROUPBOX;
      exStyle |= WS_EX_CONTROLPARENT;
      break;
    case ControlKind::Label:
      if (impl.flags & kCentered)
        // SS_CENTER alone breaks the text at words; with SS_CENTERIMAGE the
        // system draws it as one line, centred and cut at the label's edges.
        style |= (impl.flags & kWordWrap) ? SS_CENTER : SS_CENTER | SS_CENTERIMAGE;
      else
        style |= (impl.flags & kWordWrap) ? SS_LEFT : SS_LEFTNOWORDWRAP;
      break;
    case ControlKind::Edit:
      windowClass = "EDIT";
      style |= WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
      exStyle |= WS_EX_CLIENTEDGE;
      break;
    case ControlKind::Button:
      windowClass = "BUTTON";
      style |= BS_PUSHBUTTON | WS_TABSTOP;
      break;
    case ControlKind::Image:
      style |= SS_BITMAP;
      break;
    case ControlKind::ProgressBar:
      windowClass = PROGRESS_CLASSA;
      if (impl.flags & kSmooth) style |= PBS_SMOOTH;
      break;
    case ControlKind::Animate:
      windowClass = ANIMATE_CLASSA;
      // The clip's frames are drawn on the control's timer, on this thread:
      // without ACS_TIMER the control draws from a thread of its own, which
      // asks the dialog for its background (a message to this thread) while
      // it holds the control, so the two wait on each other whenever this
      // thread, painting or stopping the clip, waits for the control.
      style |= ACS_TRANSPARENT | ACS_TIMER;
      break;
    case ControlKind::Form:
      return;
  }
  if (shown) style |= WS_VISIBLE;
  if (!impl.enabled) style |= WS_DISABLED;

  if (impl.flags & kAlignClient) {
    // A control made after its form's last WM_SIZE still fills the client area.
    RECT client{};
    GetClientRect(parentWindow, &client);
    impl.bounds = {0, 0, client.right, client.bottom};
  }
  const Bounds& b = impl.bounds;
  const char* text = impl.kind == ControlKind::Image ? "" : impl.text.c_str();
  HWND hwnd =
      CreateWindowExA(exStyle, windowClass, text, style, b.left, b.top, b.width, b.height,
                      parentWindow, reinterpret_cast<HMENU>(static_cast<INT_PTR>(NextControlId())),
                      GetModuleHandleA(nullptr), nullptr);
  if (!hwnd) return;  // the control stays windowless; its methods keep working on the flags
  impl.hwnd = hwnd;
  SetPropA(hwnd, kControlProp, &control);
  SetWindowSubclass(hwnd, ControlProc, kSubclassId, 0);
  SendMessageA(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(FontFor(control)), FALSE);

  switch (impl.kind) {
    case ControlKind::TabSheet:
      if (impl.tabVisible) InsertTab(impl.parent->impl(), static_cast<TabSheet*>(&control));
      break;
    case ControlKind::Image:
      // LR_LOADMAP3DCOLORS turns the pictures' RGB(192,192,192) background into the
      // button-face colour, which is what lets them look transparent on a form.
      impl.bitmap.Reset(LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(impl.resource),
                                   IMAGE_BITMAP, 0, 0, LR_LOADMAP3DCOLORS | LR_CREATEDIBSECTION));
      if (impl.bitmap.Get() && (impl.flags & kTransparent))
        MapBackgroundToFace(static_cast<HBITMAP>(impl.bitmap.Get()));
      if (impl.bitmap.Get())
        SendMessageA(hwnd, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(impl.bitmap.Get()));
      break;
    case ControlKind::ProgressBar:
      ApplyProgress(impl);
      break;
    default:
      break;
  }
  CreateChildren(control);
  if (impl.kind == ControlKind::PageControl) {
    LayoutPages(impl);
    ShowActivePage(impl);
  }
}

LRESULT DecodeCommand(WPARAM wParam, LPARAM lParam) {
  Control* control = OurControl(reinterpret_cast<HWND>(lParam));
  if (!control) return 1;
  const WORD code = HIWORD(wParam);
  if (control->Kind() == ControlKind::Button && code == BN_CLICKED) {
    Fire(static_cast<Button*>(control)->OnClick);
  } else if (control->Kind() == ControlKind::Edit && code == EN_CHANGE) {
    // SetText runs the handler of its own change itself.
    if (!control->impl().settingText) Fire(static_cast<Edit*>(control)->OnChange);
  } else {
    return 1;
  }
  return 0;
}

bool DecodeNotify(LPARAM lParam, LRESULT& result) {
  const auto* header = reinterpret_cast<const NMHDR*>(lParam);
  Control* control = OurControl(header->hwndFrom);
  if (!control || control->Kind() != ControlKind::PageControl || header->code != TCN_SELCHANGE)
    return false;
  auto& pages = control->impl();
  TCITEMA item{};
  item.mask = TCIF_PARAM;
  const int index = static_cast<int>(SendMessageA(pages.hwnd, TCM_GETCURSEL, 0, 0));
  if (index >= 0 && SendMessageA(pages.hwnd, TCM_GETITEMA, static_cast<WPARAM>(index),
                                 reinterpret_cast<LPARAM>(&item)))
    pages.activePage = reinterpret_cast<TabSheet*>(item.lParam);
  ShowActivePage(pages);
  result = 0;
  return true;
}

// An active clip plays while it is on screen and waits, stopped, while its
// form is hidden: a hidden dialog's clip draws nothing. A clip made inactive
// rests on its first frame (a one-frame play draws it at once).
void ApplyAnimation(Control::Impl& impl) {
  if (!impl.hwnd) return;
  const bool play = impl.active && IsWindowVisible(impl.hwnd);
  if (play && !impl.playing) {
    const WORD last = impl.clip.lastFrame < 0 ? 0xFFFF : static_cast<WORD>(impl.clip.lastFrame);
    SendMessageA(impl.hwnd, ACM_PLAY, static_cast<WPARAM>(-1),
                 MAKELONG(static_cast<WORD>(impl.clip.firstFrame), last));
  } else if (!play) {
    SendMessageA(impl.hwnd, ACM_STOP, 0, 0);
    if (!impl.active) SendMessageA(impl.hwnd, ACM_PLAY, 1, MAKELONG(0, 0));
  }
  impl.playing = play;
}

void ApplyAnimations(Control& control) {
  auto& impl = control.impl();
  if (impl.kind == ControlKind::Animate) ApplyAnimation(impl);
  for (Control* child : impl.children) ApplyAnimations(*child);
}

}  // namespace win

Control::Control(Control* parent, ControlKind kind, const ControlLayout& layout)
    : impl_(std::make_unique<Impl>()) {
  impl_->self = this;
  impl_->parent = parent;
  impl_->kind = kind;
  impl_->name = layout.name ? layout.name : "";
  impl_->bounds = layout.bounds;
  impl_->text = layout.text ? layout.text : "";
  impl_->flags = layout.flags;
  impl_->resource = layout.resource;
  if (parent) parent->impl().children.push_back(this);
}

Control::Control(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) { impl_->self = this; }

Control::~Control() {
  auto& impl = *impl_;
  impl.dying = true;
  if (impl.kind == ControlKind::TabSheet && impl.parent) {
    auto& pages = impl.parent->impl();
    auto* sheet = static_cast<TabSheet*>(this);
    if (pages.hwnd) win::RemoveTab(pages, sheet);
    if (pages.activePage == sheet) pages.activePage = win::NeighbourPage(pages, sheet);
    pages.pages.erase(std::remove(pages.pages.begin(), pages.pages.end(), sheet),
                      pages.pages.end());
    win::ShowActivePage(pages);
  }
  // WM_NCDESTROY (ControlProc, or the form procedure) clears impl.hwnd; a window
  // already gone with its parent is not destroyed twice.
  if (impl.hwnd) DestroyWindow(impl.hwnd);
  if (impl.parent) {
    auto& siblings = impl.parent->impl().children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  }
  for (Control* child : impl.children) child->impl().parent = nullptr;
}

const std::string& Control::Name() const { return impl_->name; }
ControlKind Control::Kind() const { return impl_->kind; }

Control* Control::Parent() const {
  if (impl_->kind == ControlKind::Form) return impl_->form->parentForm;
  return impl_->parent;
}

void Control::SetText(const std::string& text) {
  auto& impl = *impl_;
  // WM_SETTEXT repaints and makes an edit report EN_CHANGE even for the same text.
  if (Text() == text) return;
  impl.text = text;
  if (impl.hwnd) {
    // An edit reports EN_CHANGE from inside SetWindowTextA, through the
    // window procedures, which no exception may cross.
    impl.settingText = true;
    SetWindowTextA(impl.hwnd, text.c_str());
    impl.settingText = false;
  }
  if (impl.kind == ControlKind::TabSheet && impl.parent && impl.parent->impl().hwnd) {
    auto& pages = impl.parent->impl();
    const int index = win::TabIndexOf(pages, static_cast<TabSheet*>(this));
    if (index >= 0) {
      std::string caption = text;
      TCITEMA item{};
      item.mask = TCIF_TEXT;
      item.pszText = &caption[0];
      SendMessageA(pages.hwnd, TCM_SETITEMA, static_cast<WPARAM>(index),
                   reinterpret_cast<LPARAM>(&item));
    }
  }
  if (impl.kind == ControlKind::Label && (impl.flags & kAutoSize)) win::SizeToText(*this);
  if (impl.kind != ControlKind::Edit) return;
  // The program's own change: the handler runs here, and its exception goes to the caller.
  const std::function<void()> handler = static_cast<Edit*>(this)->OnChange;
  if (handler) handler();
}

std::string Control::Text() const {
  if (!impl_->hwnd) return impl_->text;
  std::string text(static_cast<std::size_t>(GetWindowTextLengthA(impl_->hwnd)) + 1, '\0');
  text.resize(static_cast<std::size_t>(
      GetWindowTextA(impl_->hwnd, &text[0], static_cast<int>(text.size()))));
  return text;
}

void Control::SetEnabled(bool enabled) {
  impl_->enabled = enabled;
  if (!impl_->hwnd) return;
  EnableWindow(impl_->hwnd, enabled);
}

bool Control::Enabled() const { return impl_->enabled; }

void Control::SetVisible(bool visible) {
  auto& impl = *impl_;
  if (impl.kind == ControlKind::Form) {
    auto* form = static_cast<Form*>(this);
    if (visible) {
      form->Show();
    } else {
      impl.visible = false;
      if (impl.hwnd) ShowWindow(impl.hwnd, SW_HIDE);
    }
    return;
  }
  impl.visible = visible;
  if (impl.kind == ControlKind::TabSheet) {
    if (impl.parent) win::ShowActivePage(impl.parent->impl());
  } else if (impl.hwnd) {
    ShowWindow(impl.hwnd, visible ? SW_SHOW : SW_HIDE);
  }
}

bool Control::Visible() const { return impl_->visible; }

Bounds Control::GetBounds() const {
  if (!impl_->hwnd) return impl_->bounds;
  RECT r{};
  GetWindowRect(impl_->hwnd, &r);
  if (GetWindowLongPtrA(impl_->hwnd, GWL_STYLE) & WS_CHILD)
    MapWindowPoints(nullptr, GetParent(impl_->hwnd), reinterpret_cast<POINT*>(&r), 2);
  return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

// IsDialogMessage moves through the siblings in z-order, so the tab order is
// the z-order: the control goes right below the sibling before it.
void Control::SetTabOrder(int order) {
  auto& impl = *impl_;
  if (!impl.parent || order < 0) return;
  auto& siblings = impl.parent->impl().children;
  siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  const auto at =
      static_cast<std::size_t>(order) < siblings.size() ? siblings.begin() + order : siblings.end();
  const auto placed = siblings.insert(at, this);
  if (!impl.hwnd) return;
  HWND after = HWND_TOP;
  for (auto it = placed; it != siblings.begin();) {
    HWND previous = (*--it)->impl().hwnd;
    if (previous) {
      after = previous;
      break;
    }
  }
  SetWindowPos(impl.hwnd, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

PageControl::PageControl(Control& parent, const ControlLayout& layout)
    : Control(&parent, ControlKind::PageControl, layout) {
  win::Realize(*this);
}

void PageControl::SetActivePage(TabSheet& page) {
  impl().activePage = &page;
  win::ShowActivePage(impl());
}

TabSheet* PageControl::ActivePage() const { return impl().activePage; }

TabSheet::TabSheet(PageControl& pages, const ControlLayout& layout)
    : Control(&pages, ControlKind::TabSheet, layout) {
  pages.impl().pages.push_back(this);
  if (!pages.impl().activePage) pages.impl().activePage = this;
  win::Realize(*this);
  if (impl().hwnd) {
    win::LayoutPages(pages.impl());
    win::ShowActivePage(pages.impl());
  }
}

void TabSheet::SetTabVisible(bool visible) {
  auto& impl = this->impl();
  if (impl.tabVisible == visible) return;
  impl.tabVisible = visible;
  if (!impl.parent) return;
  auto& pages = impl.parent->impl();
  if (pages.hwnd && visible) win::InsertTab(pages, this);
  if (pages.hwnd && !visible) win::RemoveTab(pages, this);
  if (!visible && pages.activePage == this) pages.activePage = win::NeighbourPage(pages, this);
  if (visible && !pages.activePage) pages.activePage = this;
  win::ShowActivePage(pages);
}

bool TabSheet::TabVisible() const { return impl().tabVisible; }

GroupBox::GroupBox(Control& parent, const ControlLayout& layout)
    : Control(&parent, ControlKind::GroupBox, layout) {
  win::Realize(*this);
}

Label::Label(Control& parent, const ControlLayout& layout)
    : Control(&parent, ControlKind::Label, layout) {
  if (layout.flags & kAutoSize) win::SizeToText(*this);
  win::Realize(*this);
}

Edit::Edit(Control& parent, const ControlLayout& layout) : Control(&parent, ControlKind::Edit, layout) {
  win::Realize(*this);
}

Button::Button(Control& parent, const ControlLayout& layout)
    : Control(&parent, ControlKind::Button, layout) {
  win::Realize(*this);
}

void Button::Click() {
  if (Enabled()) Fire(OnClick);
}

Image::Image(Control& parent, const ControlLayout& layout)
    : Control(&parent, ControlKind::Image, layout) {
  win::Realize(*this);
}

ProgressBar::ProgressBar(Control& parent, const ControlLayout& layout)
    : Control(&parent, ControlKind::ProgressBar, layout) {
  win::Realize(*this);
}

void ProgressBar::SetMin(int value) {
  impl().min = value;
  win::ApplyProgress(impl());
}

void ProgressBar::SetMax(int value) {
  impl().max = value;
  win::ApplyProgress(impl());
}

void ProgressBar::SetPosition(int value) {
  impl().position = value;
  if (impl().hwnd) SendMessageA(impl().hwnd, PBM_SETPOS, static_cast<WPARAM>(value), 0);
}

int ProgressBar::Min() const { return impl().min; }
int ProgressBar::Max() const { return impl().max; }
int ProgressBar::Position() const { return impl().position; }

Animate::Animate(Control& parent, const ControlLayout& layout, const AnimationClip& clip)
    : Control(&parent, ControlKind::Animate, layout) {
  impl().clip = clip;
  win::Realize(*this);
}

bool Animate::Open() {
  auto& impl = this->impl();
  if (!impl.hwnd) {
    if (Form* form = win::FormOf(*this)) form->HandleNeeded();
  }
  if (impl.hwnd && !impl.clipOpen)
    // The control finds the clip by FindResource(module, id, "AVI").
    impl.clipOpen = SendMessageA(impl.hwnd, ACM_OPENA,
                                 reinterpret_cast<WPARAM>(GetModuleHandleA(nullptr)),
                                 reinterpret_cast<LPARAM>(MAKEINTRESOURCEA(impl.clip.resource))) != 0;
  return impl.clipOpen;
}

void Animate::SetActive(bool active) {
  if (impl().active == active || (active && !impl().clipOpen)) return;
  impl().active = active;
  win::ApplyAnimation(impl());
}

bool Animate::Active() const { return impl().active; }
const AnimationClip& Animate::Clip() const { return impl().clip; }

}  // namespace plat
