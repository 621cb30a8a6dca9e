#pragma once
// Forms and controls: a control is a native window (win32) or a record in the
// simulated world (sim), with typed one-line methods and events the owner assigns.
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/layout.h"
#include "platform/types.h"

namespace plat {

class Form;

// The system refused a window the program needs (a form's, or the timers'
// own), or a timer: what() says which, for a log; the program tells the user
// in its own words. systemError is the system's error code, 0 when unknown.
class EWindowError : public std::runtime_error {
 public:
  explicit EWindowError(const std::string& what, unsigned long systemError = 0)
      : std::runtime_error(what), systemError_(systemError) {}
  unsigned long SystemError() const { return systemError_; }

 private:
  unsigned long systemError_;
};

enum class ControlKind {
  Form, PageControl, TabSheet, GroupBox, Label, Edit, Button, Image, ProgressBar, Animate,
};

class Control {
 public:
  virtual ~Control();
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  const std::string& Name() const;
  ControlKind Kind() const;
  Control* Parent() const;

  // Setting the text a control already holds changes nothing (and fires no change event).
  void SetText(const std::string& text);
  std::string Text() const;
  void SetEnabled(bool enabled);
  bool Enabled() const;
  // The control's own visibility flag; whether it is on screen also depends on its parents.
  void SetVisible(bool visible);
  bool Visible() const;
  Bounds GetBounds() const;
  // Position among the siblings when the user moves with Tab (0 = first).
  void SetTabOrder(int order);

  struct Impl;  // defined by the back-end
  Impl& impl() const { return *impl_; }

 protected:
  Control(Control* parent, ControlKind kind, const ControlLayout& layout);
  explicit Control(std::unique_ptr<Impl> impl);

 private:
  std::unique_ptr<Impl> impl_;
};

class TabSheet;

class PageControl : public Control {
 public:
  PageControl(Control& parent, const ControlLayout& layout);
  void SetActivePage(TabSheet& page);
  TabSheet* ActivePage() const;
};

class TabSheet : public Control {
 public:
  // Pages are added to the page control in the order they are created.
  TabSheet(PageControl& pages, const ControlLayout& layout);
  // A hidden tab is taken out of the tab row and put back at its place when shown.
  void SetTabVisible(bool visible);
  bool TabVisible() const;
};

class GroupBox : public Control {
 public:
  GroupBox(Control& parent, const ControlLayout& layout);
};

class Label : public Control {
 public:
  Label(Control& parent, const ControlLayout& layout);
};

class Edit : public Control {
 public:
  Edit(Control& parent, const ControlLayout& layout);
  // Any change of the text. One the user makes runs as an event
  // (platform/events.h); one made by SetText runs inside SetText, and an
  // exception it raises goes on to SetText's caller.
  std::function<void()> OnChange;
};

class Button : public Control {
 public:
  Button(Control& parent, const ControlLayout& layout);
  std::function<void()> OnClick;
  // As if the user pressed it, with the mouse or a key (BM_CLICK): OnClick runs
  // as an event, also for a hidden button; nothing while it, or a window it
  // sits in, is disabled (such a window gets no input).
  void Click();
};

class Image : public Control {
 public:
  Image(Control& parent, const ControlLayout& layout);  // layout.resource names the bitmap
};

class ProgressBar : public Control {
 public:
  ProgressBar(Control& parent, const ControlLayout& layout);  // range 0..100, position 0
  void SetMin(int value);
  void SetMax(int value);
  void SetPosition(int value);
  int Min() const;
  int Max() const;
  int Position() const;
};

// An AVI clip among the program's own resources, and the frames of it that
// play, counted from 0 as the animation control counts them (a last frame
// below 0: to the clip's end).
struct AnimationClip {
  int resource;
  int firstFrame;
  int lastFrame;
};

// Plays its clip's frames in an endless loop while active.
class Animate : public Control {
 public:
  Animate(Control& parent, const ControlLayout& layout, const AnimationClip& clip);
  // Opens the clip (making its form's window if need be) unless it is open;
  // false when the system cannot: the resource is missing or not a clip the
  // control plays. Until then the control shows nothing and does not play.
  bool Open();
  // True plays the open clip (nothing without one); false stops it on its
  // first frame.
  void SetActive(bool active);
  bool Active() const;
  const AnimationClip& Clip() const;
};

class Form : public Control {
 public:
  // owner: the form that destroys this one with itself (the caller keeps that order); may be null.
  Form(Form* owner, const FormLayout& layout);
  ~Form() override;

  std::function<void()> OnShow;   // the form came on screen
  // Asked by Close() of a form that is not modal: false keeps the form open.
  std::function<bool()> OnCloseQuery;
  std::function<void()> OnClose;  // Close() was called; the form hides afterwards
  std::function<void()> OnPaint;  // after the form's own painting
  // The user logs off, or Windows shuts down or restarts: each top-level
  // window is asked first (WM_QUERYENDSESSION), and false refuses. Unset:
  // the session may end.
  std::function<bool()> OnQueryEndSession;
  // The session ends for certain (WM_ENDSESSION): the system may end the
  // program at any moment once this has returned.
  std::function<void()> OnEndSession;
  // What Windows shows for this window on its log-off screen while a session
  // end is refused (ShutdownBlockReasonCreate, Windows Vista and later); an
  // empty text takes it away.
  void SetSessionEndReason(const std::string& reason);

  // Make the form a child window of another form: it comes on screen only
  // together with its parent.
  void SetParent(Form& parent);
  // Keep the form a top-level window owned by another form's native window
  // (created now if it does not exist yet), so it stays in front of it.
  void SetParentWindow(Form& owner);
  // Creates the native window now if it does not exist; EWindowError when
  // the system refuses it.
  void HandleNeeded();

  void Show();   // Visible := true; OnShow runs if the form really comes on screen
  void Close();  // OnCloseQuery, OnClose, then hide; ends ShowModal
  // A close request through the message queue, as the system sends one
  // (WM_CLOSE): Close() runs when the messages are next handled.
  void PostClose();
  void ShowModal();  // disables the other windows, runs messages until Close()
  // Makes the form, when on screen, the foreground window (enabled or not),
  // as the program may when it had the user's last input.
  void BringToFront();
  bool Showing() const;  // on screen

  Form* Owner() const;
};

// Timer: disabled by default, interval 1000 ms. The first timer of the
// program creates the window that receives the ticks: EWindowError when the
// system refuses it. Enabling a timer, or a new interval of an enabled one,
// raises EWindowError when the system cannot set it; the timer is then
// disabled, so the next SetEnabled(true) tries again.
class Timer {
 public:
  Timer();
  ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  std::function<void()> OnTimer;
  void SetEnabled(bool enabled);
  bool Enabled() const;
  void SetInterval(unsigned milliseconds);
  unsigned Interval() const;

  struct Impl;
  Impl& impl() const { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace plat
