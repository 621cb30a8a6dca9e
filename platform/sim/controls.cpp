#include <algorithm>
#include <stdexcept>

#include "platform/application.h"
#include "platform/events.h"
#include "platform/sim/impl.h"

namespace plat {

using sim::world;

namespace {

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

const char* TextVerb(ControlKind kind) {
  switch (kind) {
    case ControlKind::Form: return "caption ";
    case ControlKind::Edit: return "edit ";
    case ControlKind::TabSheet: return "tab ";
    default: return "text ";
  }
}

}  // namespace

// ---- Control

Control::Control(Control* parent, ControlKind kind, const ControlLayout& layout)
    : impl_(std::make_unique<Impl>()) {
  impl_->self = this;
  impl_->parent = parent;
  impl_->kind = kind;
  impl_->name = layout.name;
  impl_->text = layout.text;
  impl_->bounds = layout.bounds;
  impl_->flags = layout.flags;
  impl_->resource = layout.resource;
}

Control::Control(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) { impl_->self = this; }

Control::~Control() {
  if (impl_->kind != ControlKind::Animate) return;
  auto& clips = sim::world().clips;
  clips.erase(std::remove(clips.begin(), clips.end(), this), clips.end());
  if (impl_->playing) --sim::world().clipsPlaying;  // the window's end stops its clip
}

const std::string& Control::Name() const { return impl_->name; }
ControlKind Control::Kind() const { return impl_->kind; }
Control* Control::Parent() const { return impl_->parent; }

namespace {

// False when the control holds the text already.
bool StoreText(Control& control, const std::string& text) {
  auto& impl = control.impl();
  if (impl.text == text) return false;
  impl.text = text;
  world().Record(TextVerb(impl.kind) + impl.name + " " + Quoted(text));
  return true;
}

}  // namespace

void Control::SetText(const std::string& text) {
  if (!StoreText(*this, text) || impl_->kind != ControlKind::Edit) return;
  // The program's own change: the handler's exception goes to the caller.
  const std::function<void()> handler = static_cast<Edit&>(*this).OnChange;
  if (handler) handler();
}

void sim::Type(Edit& edit, const std::string& text) {
  if (StoreText(edit, text)) Fire(edit.OnChange);
}

std::string Control::Text() const { return impl_->text; }

void Control::SetEnabled(bool enabled) {
  impl_->windowEnabled = enabled;
  if (impl_->enabled == enabled) return;
  impl_->enabled = enabled;
  world().Record((enabled ? "enable " : "disable ") + impl_->name);
}

bool Control::Enabled() const { return impl_->enabled; }

void Control::SetVisible(bool visible) {
  if (impl_->kind == ControlKind::Form) {
    auto& form = static_cast<Form&>(*this);
    if (visible) {
      form.Show();
    } else {
      impl_->visible = false;
      sim::UpdateShowing(form);
    }
    return;
  }
  impl_->visible = visible;
}

bool Control::Visible() const { return impl_->visible; }
Bounds Control::GetBounds() const { return impl_->bounds; }
void Control::SetTabOrder(int order) { impl_->tabOrder = order; }

// ---- page control

std::string sim::VisibleTabs(const PageControl& pages) {
  std::string tabs;
  for (TabSheet* page : pages.impl().pages) {
    if (!page->TabVisible()) continue;
    if (!tabs.empty()) tabs += "|";
    tabs += page->Text();
  }
  return tabs;
}

PageControl::PageControl(Control& parent, const ControlLayout& layout)
    : Control(&parent, ControlKind::PageControl, layout) {}

void PageControl::SetActivePage(TabSheet& page) {
  if (impl().activePage == &page) return;
  impl().activePage = &page;
  world().Record("active " + page.Name());
}

TabSheet* PageControl::ActivePage() const { return impl().activePage; }

TabSheet::TabSheet(PageControl& pages, const ControlLayout& layout)
    : Control(&pages, ControlKind::TabSheet, layout) {
  pages.impl().pages.push_back(this);
  if (!pages.impl().activePage) pages.impl().activePage = this;
}

void TabSheet::SetTabVisible(bool visible) {
  if (impl().tabVisible == visible) return;
  impl().tabVisible = visible;
  auto& pages = static_cast<PageControl&>(*Parent());
  world().Record("tabs " + sim::VisibleTabs(pages));
}

bool TabSheet::TabVisible() const { return impl().tabVisible; }

// ---- simple controls

GroupBox::GroupBox(Control& parent, const ControlLayout& layout)
    : Control(&parent, ControlKind::GroupBox, layout) {}
Label::Label(Control& parent, const ControlLayout& layout) : Control(&parent, ControlKind::Label, layout) {}
Edit::Edit(Control& parent, const ControlLayout& layout) : Control(&parent, ControlKind::Edit, layout) {}
Image::Image(Control& parent, const ControlLayout& layout) : Control(&parent, ControlKind::Image, layout) {}

Button::Button(Control& parent, const ControlLayout& layout)
    : Control(&parent, ControlKind::Button, layout) {}

namespace {
// A window gets no input while it, or a window it sits in, is disabled (the
// wait window counts its parent form among these).
bool TakesInput(const Control& control) {
  for (const Control* c = &control; c;) {
    if (!c->impl().windowEnabled) return false;
    const Control* parent = c->Parent();
    if (!parent && c->Kind() == ControlKind::Form) parent = c->impl().parentForm;
    c = parent;
  }
  return true;
}
}  // namespace

// A program may click a button it has hidden, as BM_CLICK does.
void Button::Click() {
  if (TakesInput(*this)) Fire(OnClick);
}

ProgressBar::ProgressBar(Control& parent, const ControlLayout& layout)
    : Control(&parent, ControlKind::ProgressBar, layout) {}
void ProgressBar::SetMin(int value) { impl().min = value; }
void ProgressBar::SetMax(int value) { impl().max = value; }
void ProgressBar::SetPosition(int value) { impl().position = value; }
int ProgressBar::Min() const { return impl().min; }
int ProgressBar::Max() const { return impl().max; }
int ProgressBar::Position() const { return impl().position; }

Animate::Animate(Control& parent, const ControlLayout& layout, const AnimationClip& clip)
    : Control(&parent, ControlKind::Animate, layout) {
  impl().clip = clip;
  world().clips.push_back(this);
}

namespace {
Form& FormOf(Control& control) {
  Control* c = &control;
  while (c->Kind() != ControlKind::Form) c = c->Parent();
  return static_cast<Form&>(*c);
}
}  // namespace

bool Animate::Open() {
  FormOf(*this).HandleNeeded();
  if (!impl().clipOpen) impl().clipOpen = !world().unplayableClips.count(impl().clip.resource);
  return impl().clipOpen;
}

void Animate::SetActive(bool active) {
  if (impl().active == active || (active && !impl().clipOpen)) return;
  impl().active = active;
  world().Record(std::string(active ? "play " : "stop ") + Name());
  sim::UpdateClips(FormOf(*this));
}

void sim::UpdateClips(Form& form) {
  for (Control* clip : world().clips) {
    if (&FormOf(*clip) != &form) continue;
    auto& impl = clip->impl();
    const bool play = impl.active && form.impl().showing;
    if (play != impl.playing) world().clipsPlaying += play ? 1 : -1;
    impl.playing = play;
  }
}

bool Animate::Active() const { return impl().active; }
const AnimationClip& Animate::Clip() const { return impl().clip; }

// ---- Form

Form::Form(Form* owner, const FormLayout& layout)
    : Control(nullptr, ControlKind::Form, ControlLayout{layout.name, layout.bounds, layout.caption}) {
  impl().owner = owner;
  impl().visible = false;
  world().forms.push_back(this);
}

Form::~Form() {
  auto& forms = world().forms;
  forms.erase(std::remove(forms.begin(), forms.end(), this), forms.end());
  if (world().captured == this) world().captured = nullptr;
  if (world().activeForm == this) world().activeForm = nullptr;
  if (world().mainForm == this) world().mainForm = nullptr;
}

Form* Form::Owner() const { return impl().owner; }

void Form::SetParent(Form& parent) {
  impl().parentForm = &parent;
  sim::UpdateShowing(*this);
}

void Form::SetParentWindow(Form& owner) {
  owner.HandleNeeded();
  impl().ownerWindow = &owner;
}

void Form::HandleNeeded() {
  if (impl().handle) return;
  if (world().refusedWindows.count(Name()))
    throw EWindowError("sim: the system refuses the window " + Name(), sim::World::kRefusalError);
  impl().handle = true;
}

namespace {
// WM_PAINT comes only when no other message is pending: a modal showing whose
// end was set by a message ahead of it is never painted.
bool Paints(const Form& form) {
  const auto& state = form.impl();
  return state.showing && !(state.inModal && state.closed) && form.OnPaint;
}
}  // namespace

void sim::UpdateShowing(Form& form) {
  auto& state = form.impl();
  Form* parent = state.parentForm;
  const bool showing = state.visible && (!parent || parent->impl().showing);
  if (showing != state.showing) {
    state.showing = showing;
    UpdateClips(form);
    if (showing) {
      state.everOnScreen = true;
      world().Record("show " + form.Name() + " '" + state.text + "'");
      if (!parent) Activate(form);
      Fire(form.OnShow);
      sim::Repaint(form);
    } else {
      world().Record("hide " + form.Name());
      if (world().activeForm == &form) PassActivation(state.ownerWindow);
    }
  }
  for (Form* other : world().forms) {
    if (other->impl().parentForm == &form) UpdateShowing(*other);
  }
}

void sim::Activate(Form& form) {
  world().activeForm = &form;
  world().boxActive = false;
}

void sim::PassActivation(Form* owner) {
  World& w = world();
  w.activeForm = nullptr;
  w.boxActive = false;
  if (owner && owner->Showing() && owner->impl().windowEnabled) {
    w.activeForm = owner;
    return;
  }
  for (const auto& [ref, window] : w.windows) {
    if (!window.onScreen) continue;
    w.foregroundOther = ref;
    return;
  }
  for (Form* other : w.forms) {
    const auto& state = other->impl();
    if (!state.parentForm && state.showing && state.windowEnabled) {
      w.activeForm = other;
      return;
    }
  }
}

void sim::Repaint(Form& form) {
  world().Post([&form] {
    if (Paints(form)) Fire(form.OnPaint);
  });
}

void Form::Show() {
  HandleNeeded();
  impl().visible = true;
  sim::UpdateShowing(*this);
}

void Form::Close() {
  if (!impl().inModal && OnCloseQuery && !OnCloseQuery()) return;
  Fire(OnClose);
  if (impl().inModal) {
    impl().closed = true;
    return;
  }
  impl().visible = false;
  sim::UpdateShowing(*this);
}

bool Form::Showing() const { return impl().showing; }

void Form::SetSessionEndReason(const std::string& reason) {
  if (impl().sessionEndReason == reason) return;
  impl().sessionEndReason = reason;
  world().Record(reason.empty() ? "session end reason removed"
                                : "session end reason '" + reason + "'");
}

namespace {
// The top-level windows the system sends the session's end to.
std::vector<Form*> TopLevelWindows() {
  std::vector<Form*> windows;
  for (Form* form : world().forms)
    if (!form->impl().parentForm && form->impl().handle) windows.push_back(form);
  return windows;
}
}  // namespace

void sim::ForceEndSession() {
  world().Post([] {
    const std::vector<Form*> windows = TopLevelWindows();
    world().Record("session ends by force");
    for (Form* form : windows) Fire(form->OnEndSession);
    world().sessionEnded = true;
  });
}

void sim::EndSession() {
  // Sent messages: handled where the program next handles its messages.
  world().Post([] {
    const std::vector<Form*> windows = TopLevelWindows();
    bool ends = true;
    for (Form* form : windows) {
      if (!form->OnQueryEndSession || form->OnQueryEndSession()) continue;
      ends = false;
      world().Record("session end refused by " + form->Name() + " '" +
                     form->impl().sessionEndReason + "'");
    }
    if (!ends) return;
    world().Record("session ends");
    for (Form* form : windows) Fire(form->OnEndSession);
    world().sessionEnded = true;
  });
}

void Form::BringToFront() {
  if (!Showing()) return;
  world().Record("to front " + Name());
  sim::Activate(*this);
  world().foregroundOther = 0;
}

void Form::PostClose() {
  world().Post([this] {
    // A message for a window that is gone finds nobody, as in Windows.
    const auto& forms = world().forms;
    if (std::find(forms.begin(), forms.end(), this) != forms.end()) Fire([this] { Close(); });
  });
}

namespace {

// The program's other top-level windows on screen are disabled while a modal
// form runs, and enabled again on every way out, before the form hides.
class OthersDisabled {
 public:
  explicit OthersDisabled(const Form& modal) {
    for (Form* form : world().forms) {
      auto& state = form->impl();
      if (form == &modal || state.parentForm || !state.showing || !state.windowEnabled) continue;
      state.windowEnabled = false;
      disabled_.push_back(form);
    }
  }
  ~OthersDisabled() {
    const auto& forms = world().forms;
    for (Form* form : disabled_)
      if (std::find(forms.begin(), forms.end(), form) != forms.end()) form->impl().windowEnabled = true;
  }
  OthersDisabled(const OthersDisabled&) = delete;
  OthersDisabled& operator=(const OthersDisabled&) = delete;

 private:
  std::vector<Form*> disabled_;
};

}  // namespace

void Form::ShowModal() {
  HandleNeeded();  // a refused window changes nothing
  // As the component library does: no capture and the normal pointer while a
  // modal window is up; the pointer of before comes back afterwards.
  app::ReleaseCapture();
  const Cursor saved = world().cursor;
  world().cursor = crDefault;
  impl().inModal = true;
  impl().closed = false;
  {
    const OthersDisabled others(*this);
    Show();
    while (!impl().closed) {
      world().ProcessMessages();
      if (impl().closed) break;
      if (!world().HasMessages() && world().timers.empty())
        throw std::logic_error("sim: modal window " + Name() + " waits for a user who never comes");
      world().WaitMessage(1000);
    }
  }
  impl().inModal = false;
  impl().visible = false;
  sim::UpdateShowing(*this);
  world().cursor = saved;
}

// ---- Timer

Timer::Timer() : impl_(std::make_unique<Impl>()) {
  if (world().refusedWindows.count("timer"))
    throw EWindowError("sim: the system refuses the timers' window", sim::World::kRefusalError);
}

namespace {
// Takes the timer's entry off the clock; raises nothing.
void Unschedule(Timer* timer) {
  auto& timers = world().timers;
  timers.erase(std::remove_if(timers.begin(), timers.end(),
                              [timer](const sim::World::TimerEntry& e) { return e.timer == timer; }),
               timers.end());
}
}  // namespace

Timer::~Timer() { Unschedule(this); }

void Timer::SetEnabled(bool enabled) {
  if (impl_->enabled == enabled) return;
  impl_->enabled = enabled;
  if (!enabled) return Unschedule(this);
  if (world().timersRefused > 0) {
    --world().timersRefused;
    impl_->enabled = false;
    throw EWindowError("sim: the system cannot set the timer", sim::World::kRefusalError);
  }
  ++impl_->timesEnabled;
  const std::uint64_t every = world().tickEvery ? world().tickEvery : impl_->interval;
  world().timers.push_back({this, world().Now() + every});
}

bool Timer::Enabled() const { return impl_->enabled; }

void Timer::SetInterval(unsigned milliseconds) {
  impl_->interval = milliseconds;
  if (impl_->enabled) {
    SetEnabled(false);
    SetEnabled(true);
  }
}

unsigned Timer::Interval() const { return impl_->interval; }

}  // namespace plat
