#include "ui/form.h"

#include <gtest/gtest.h>

#include <vector>

namespace kolvex::ui {
namespace {

std::string describe(const Rect &r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.width) +
         "x" + std::to_string(r.height);
}

TEST(AnchoredRect, Table) {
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
  for (const Control &control : form_controls) {
    SCOPED_TRACE(std::string(control.name));
    EXPECT_EQ(
        anchored_rect(control.rect, control.anchors, designed_client_size, designed_client_size),
        control.rect);
  }
}

TEST(CreationOrder, EachLabelComesRightBeforeTheControlItNamesInTabOrder) {
  std::vector<std::string_view> names;
  for (size_t i : creation_order())
    names.push_back(form_controls[i].name);
  EXPECT_EQ(names,
            (std::vector<std::string_view>{"Label1", "Zawartosc", "Label2", "Edit1", "Button1",
                                           "Button2", "Label4", "Lista", "Label3"}));
}

} // namespace
} // namespace kolvex::ui
