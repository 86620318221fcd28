/*
 * Drives the policy through a fixture that plays the user and records the questions in order. The
 * fixture's decide also compares needsQuestion with what the policy then does, so each request
 * made through it tests both. The tables cover which origins count, and the later tests follow
 * stored answers over several requests.
 */
#include "main/permission_policy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace larkspan {
namespace {

using Kind = PermissionKind;

// The policy with a user who answers each kind from a table, and a record of every
// question put.
struct Fixture {
  PermissionPolicy policy{"https://app.example"};
  std::vector<Kind> asked;
  // A kind missing from this list is answered No.
  std::vector<Kind> yes;
  bool decide(std::string origin, std::vector<Kind> kinds, std::string mainFrameOrigin = {}) {
    const PermissionRequest request{std::move(origin), std::move(kinds), 0, std::move(mainFrameOrigin)};
    // Called before the policy's decide, which stores the answers: afterwards a camera request
    // just answered would need no question, and the comparison below would fail.
    const bool wouldAsk = policy.needsQuestion(request);
    const std::size_t before = asked.size();
    const bool granted = policy.decide(request, [this](Kind kind) {
      asked.push_back(kind);
      return std::find(yes.begin(), yes.end(), kind) != yes.end();
    });
    // `asked` grows only when the policy calls the lambda, so a longer list means that a question
    // was put.
    EXPECT_EQ(wouldAsk, asked.size() > before) << "needsQuestion disagrees with decide";
    return granted;
  }
};

TEST(PermissionPolicy, OriginsAndKinds) {
  struct Case {
    std::string origin;
    std::vector<Kind> kinds;
    bool granted;
    bool asks;
    const char* fault;
  };
  // The second row is the same origin because the host's case, the default port 443, the path and
  // the query make no difference.
  const Case cases[] = {
      {"https://app.example", {Kind::notifications}, true, false, "alerts of the application held back"},
      {"https://APP.example:443/chart?x", {Kind::notifications}, true, false, "the same origin spelt otherwise"},
      {"https://app.example", {Kind::camera}, true, true, "camera granted without a question"},
      {"https://other.example", {Kind::notifications}, false, false, "another site's notifications"},
      {"https://other.example", {Kind::camera}, false, false, "another site asked about"},
      {"http://app.example", {Kind::notifications}, false, false, "the application's host over http"},
      {"https://app.example:8443", {Kind::location}, false, false, "another port"},
      {"https://user@app.example", {Kind::notifications}, false, false, "user info in the origin"},
      {"", {Kind::notifications}, false, false, "an engine that did not say who asked"},
      {"not a url", {Kind::camera}, false, false, "an origin that is no URL"},
      {"https://app.example", {}, false, false, "a request for nothing"},
  };
  for (const Case& c : cases) {
    // A new policy for each row, since an answer stored by one would keep a later row from asking.
    Fixture f;
    // Location gets a Yes too, so a policy that ignored the port would grant the 8443 row and fail
    // both checks.
    f.yes = {Kind::camera, Kind::location};
    EXPECT_EQ(f.decide(c.origin, c.kinds), c.granted) << c.fault;
    EXPECT_EQ(!f.asked.empty(), c.asks) << c.fault;
  }
}

// The asking frame is judged where the engine names it, and a page of another site
// in the window gets nothing through a frame of the application's.
TEST(PermissionPolicy, TheFrameAndTheMainFrameBothCount) {
  struct Case {
    std::string frame;
    std::string mainFrame;
    Kind kind;
    bool granted;
    const char* fault;
  };
  const Case cases[] = {
      {"https://app.example", "https://app.example/chart", Kind::camera, true, "the application's frame refused"},
      {"https://app.example", "", Kind::notifications, true, "no main frame named, yet refused"},
      {"https://ads.example", "https://app.example", Kind::camera, false, "a foreign frame judged by its page"},
      {"https://ads.example", "https://app.example", Kind::notifications, false, "a foreign frame's alerts shown"},
      {"https://app.example", "https://pay.example", Kind::notifications, false, "a foreign page granted by its frame"},
      {"https://app.example", "https://pay.example", Kind::camera, false, "a foreign page asked about"},
      {"https://app.example", "not a url", Kind::camera, false, "an unreadable main frame taken as the application"},
  };
  for (const Case& c : cases) {
    Fixture f;
    // Camera would be granted if asked about, so the refusals come from the origins.
    f.yes = {Kind::camera};
    EXPECT_EQ(f.decide(c.frame, {c.kind}, c.mainFrame), c.granted) << c.fault;
    // Granted rows are left out of this check: camera asks and notifications do not.
    if (!c.granted) {
      EXPECT_TRUE(f.asked.empty()) << c.fault << ": refused without a question";
    }
  }
}

TEST(PermissionPolicy, AsksOncePerKindAndKeepsTheAnswer) {
  Fixture f;
  f.yes = {Kind::camera};
  EXPECT_TRUE(f.decide("https://app.example", {Kind::camera}));
  EXPECT_FALSE(f.decide("https://app.example", {Kind::microphone}));
  EXPECT_TRUE(f.decide("https://app.example/other-page", {Kind::camera}));
  EXPECT_FALSE(f.decide("https://app.example", {Kind::microphone}));
  EXPECT_FALSE(f.decide("https://app.example", {Kind::other}));
  EXPECT_FALSE(f.decide("https://app.example", {Kind::clipboardRead}));
  // Six requests but four questions: the second camera and microphone requests are answered from
  // the first, the other path being of the same origin.
  EXPECT_EQ(f.asked, (std::vector<Kind>{Kind::camera, Kind::microphone, Kind::other, Kind::clipboardRead}));
}

TEST(PermissionPolicy, ARequestForSeveralKindsNeedsEveryOne) {
  Fixture f;
  f.yes = {Kind::camera};
  // Camera's Yes is stored, then microphone's No ends the loop, so the request as a whole is
  // denied.
  EXPECT_FALSE(f.decide("https://app.example", {Kind::camera, Kind::microphone}));
  EXPECT_EQ(f.asked, (std::vector<Kind>{Kind::camera, Kind::microphone}));
  // Microphone's No is kept: the next request stops there without asking.
  EXPECT_FALSE(f.decide("https://app.example", {Kind::microphone, Kind::location}));
  // Location comes after the denied microphone and is not reached.
  EXPECT_EQ(f.asked.size(), 2u);
}

TEST(PermissionQuestion, OnePerKindInTheBoxesForm) {
  EXPECT_EQ(permissionQuestion(Kind::camera), "Larkspan muốn sử dụng camera của máy tính.\n\nCho phép?");
  // Notifications are left out, as the policy does not ask about them.
  for (const Kind kind : {Kind::camera, Kind::microphone, Kind::location, Kind::clipboardRead, Kind::other}) {
    const std::string_view text = permissionQuestion(kind);
    EXPECT_TRUE(text.starts_with("Larkspan muốn ")) << text;
    EXPECT_TRUE(text.ends_with(".\n\nCho phép?")) << text;
  }
  EXPECT_NE(permissionQuestion(Kind::microphone), permissionQuestion(Kind::camera));
  EXPECT_NE(permissionQuestion(Kind::location), permissionQuestion(Kind::clipboardRead));
}

}  // namespace
}  // namespace larkspan
