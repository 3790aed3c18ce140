/*
 * Checks the form's layout arithmetic on plain values, with no window created: how anchors move or
 * stretch a control, how lengths scale with DPI, and the order in which controls are created.
 * Several tests read the real form_controls table, so changing a control there can call for new
 * expected values here.
 */
#include "ui/form.h"

#include <gtest/gtest.h>

#include <vector>

namespace kolvex::ui {
namespace {

// Gives a rectangle as text, such as "100,50 60x20", so that a failed comparison prints readable
// coordinates.
std::string describe(const Rect &r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.width) +
         "x" + std::to_string(r.height);
}

TEST(AnchoredRect, Table) {
  // Growing from 400x300 to 520x380 adds 120 and 80: a right anchor alone gives left 100 + 120 =
  // 220, both side anchors give width 60 + 120 = 180. At 300 wide the stretch would give 60 - 100
  // = -40, held at 0. With neither side anchored, the centre 130 doubles to 260 at width 800, so
  // left is 260 - 30 = 230.
  const Rect designed{100, 50, 60, 20};
  const Size from{400, 300};
  struct Case {
    unsigned anchors;
    Size to;
    Rect rect;
  } cases[] = {
      // Left and top: nothing moves.
      {akLeft | akTop, {520, 380}, {100, 50, 60, 20}},
      // Right or bottom alone: the control moves with that edge.
      {akRight | akTop, {520, 380}, {220, 50, 60, 20}},
      {akLeft | akBottom, {520, 380}, {100, 130, 60, 20}},
      {akRight | akBottom, {520, 380}, {220, 130, 60, 20}},
      // Both edges: the control stretches, and never below nothing.
      {akLeft | akRight | akTop, {520, 380}, {100, 50, 180, 20}},
      {akLeft | akTop | akBottom, {520, 380}, {100, 50, 60, 100}},
      {akLeft | akTop | akRight | akBottom, {520, 380}, {100, 50, 180, 100}},
      {akLeft | akTop | akRight | akBottom, {300, 200}, {100, 50, 0, 0}},
      // Neither edge of a side: the centre keeps its share.
      {akTop, {800, 300}, {230, 50, 60, 20}},
      {akLeft, {400, 600}, {100, 110, 60, 20}},
      {0, {400, 300}, {100, 50, 60, 20}},
      // Shrinking moves anchored edges back.
      {akRight | akBottom, {380, 290}, {80, 40, 60, 20}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("anchors " + std::to_string(c.anchors) + " to " + std::to_string(c.to.width) +
                 "x" + std::to_string(c.to.height));
    EXPECT_EQ(describe(anchored_rect(designed, c.anchors, from, c.to)), describe(c.rect));
  }
}

TEST(AnchoredRect, AtTheDesignedSizeEveryControlStaysPut) {
  // With no change in size, each real control must get back its exact rectangle, whatever its
  // anchors.
  for (const Control &control : form_controls) {
    SCOPED_TRACE(std::string(control.name));
    EXPECT_EQ(
        anchored_rect(control.rect, control.anchors, designed_client_size, designed_client_size),
        control.rect);
  }
}

// The expected value is length * dpi / 96: 25 at 144 is 37.5 and gives 38, -3 at 144 is -4.5 and
// gives -5, while 1 at 47 is just under a half and gives 0.
TEST(Scaled, LengthsRoundHalfAwayFromZero) {
  struct Case {
    int length, dpi, scaled;
  } cases[] = {
      {0, 144, 0},   {457, 96, 457}, {457, 144, 686}, {25, 144, 38}, {1, 144, 2},   {-1, 144, -2},
      {-3, 144, -5}, {2, 120, 3},    {-2, 120, -3},   {3, 120, 4},   {13, 120, 16}, {-13, 120, -16},
      {25, 168, 44}, {25, 72, 19},   {2, 72, 2},      {1, 48, 1},    {1, 47, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.length) + " at " + std::to_string(c.dpi));
    EXPECT_EQ(scaled(c.length, c.dpi), c.scaled);
  }
}

TEST(Scaled, TheFormAtCommonDpis) {
  struct Case {
    int dpi;
    Size client;
    Rect button2, label4, label3;
  } cases[] = {
      {96, {457, 496}, {8, 8, 441, 25}, {8, 40, 58, 13}, {288, 480, 165, 13}},
      {120, {571, 620}, {10, 10, 551, 31}, {10, 50, 73, 16}, {360, 600, 206, 16}},
      {144, {686, 744}, {12, 12, 662, 38}, {12, 60, 87, 20}, {432, 720, 248, 20}},
      {192, {914, 992}, {16, 16, 882, 50}, {16, 80, 116, 26}, {576, 960, 330, 26}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.dpi) + " dpi");
    EXPECT_EQ(scaled(designed_client_size, c.dpi), c.client);
    EXPECT_EQ(describe(scaled(form_control("Button2").rect, c.dpi)), describe(c.button2));
    EXPECT_EQ(describe(scaled(form_control("Label4").rect, c.dpi)), describe(c.label4));
    EXPECT_EQ(describe(scaled(form_control("Label3").rect, c.dpi)), describe(c.label3));
  }
}

TEST(CreationOrder, EachLabelComesRightBeforeTheControlItNamesInTabOrder) {
  std::vector<std::string_view> names;
  // The order comes as indices into form_controls, not as names. Label3 stands last, with no
  // control after it.
  for (size_t i : creation_order())
    names.push_back(form_controls[i].name);
  EXPECT_EQ(names,
            (std::vector<std::string_view>{"Label1", "Zawartosc", "Label2", "Edit1", "Button1",
                                           "Button2", "Label4", "Lista", "Label3"}));
}

} // namespace
} // namespace kolvex::ui
