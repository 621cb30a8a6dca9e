// How the simulated back-end runs event handlers: as the real one does, so
// that a test sees what the user sees.
#include <functional>
#include <stdexcept>
#include <string>

#include "platform/application.h"
#include "platform/controls.h"
#include "sim_fixture.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

const plat::FormLayout kLayout{"TestForm",          {0, 0, 200, 100},
                               false,               plat::FormStyle::Dialog,
                               plat::FormPosition::ScreenCenter,
                               {"MS Sans Serif", -11}};

struct TestForm : plat::Form {
  TestForm()
      : plat::Form(nullptr, kLayout),
        Button(*this, {"Button", {8, 8, 75, 25}}),
        Edit(*this, {"Edit", {8, 40, 120, 21}}) {}
  plat::Button Button;
  plat::Edit Edit;
  plat::Timer Timer;
};

// A handler that fails half way, with the hourglass up.
void Fail() {
  plat::app::SetScreenCursor(plat::crHourGlass);
  throw std::runtime_error("Drive D: is not ready");
}

}  // namespace

class EventsTest : public SimTest {};

TEST_F(EventsTest, AFailingHandlerEndsInTheErrorBoxAndTheCursorOfBefore) {
  plat::sim::World& w = world;
  const struct {
    const char* name;
    std::function<void(TestForm&)> fire;  // assigns Fail to one event and makes it happen
  } cases[] = {
      {"click", [](TestForm& f) { f.Button.OnClick = Fail; f.Button.Click(); }},
      {"click on a hidden button",
       [](TestForm& f) {
         f.Button.SetVisible(false);
         f.Button.OnClick = Fail;
         f.Button.Click();
       }},
      {"show", [](TestForm& f) { f.OnShow = Fail; f.Show(); }},
      {"paint",
       [&w](TestForm& f) {
         f.OnPaint = Fail;
         f.Show();
         w.ProcessMessages();
       }},
      {"close",
       [](TestForm& f) {
         f.Show();
         f.OnClose = Fail;
         f.Close();
         EXPECT_FALSE(f.Showing()) << "the form hides all the same";
       }},
      {"timer tick",
       [&w](TestForm& f) {
         f.Timer.OnTimer = Fail;
         f.Timer.SetEnabled(true);
         w.Advance(1000);
         w.ProcessMessages();
       }},
      {"change the user types",
       [](TestForm& f) {
         f.Edit.OnChange = Fail;
         plat::sim::Type(f.Edit, "D:\\Backups");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FreshWorld();
    TestForm form;
    plat::app::SetScreenCursor(plat::crArrow);
    EXPECT_NO_THROW(c.fire(form));
    EXPECT_THAT(Boxes(), ElementsAre("box Error 'Drive D: is not ready'"));
    EXPECT_EQ(plat::app::ScreenCursor(), plat::crArrow);
  }
}

// The program's own change of a field runs inside SetText, as part of what
// the caller does: the caller handles its failure.
TEST_F(EventsTest, AFailingChangeMadeByTheProgramRaisesToTheCaller) {
  TestForm form;
  form.Edit.OnChange = Fail;
  EXPECT_THROW(form.Edit.SetText("D:\\Backups"), std::runtime_error);
  EXPECT_EQ(form.Edit.Text(), "D:\\Backups");
  EXPECT_THAT(Boxes(), IsEmpty());
}
