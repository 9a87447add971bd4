// SPDX-License-Identifier: GPL-3.0-or-later
//
// What the page's server makes of requests, and whom it refuses. scripts/test-page has the rest:
// the page in a browser, connections that are idle or slow.
#include <gtest/gtest.h>

#include <tuple>

#include "kestrelctl/serve_rules.h"

namespace {

using namespace kestrelctl;

/// A wish, or the sentence that refuses it, in one line.
std::string understood(std::string_view path, std::string_view body) {
  const auto describe = [](const Station_reference& station) {
    return (station.is_fm ? "FM " : "DAB ") + std::to_string(station.khz) + ' ' +
           std::to_string(station.service_id) + ' ' + std::to_string(station.component_id);
  };
  try {
    const auto wish = parse_request(path, body);
    if (const auto* play = std::get_if<Play_wish>(&wish)) {
      const auto* preset = std::get_if<unsigned>(&play->what);
      return "play " + (preset != nullptr ? std::to_string(*preset)
                                          : describe(std::get<Station_reference>(play->what)));
    }
    if (const auto* volume = std::get_if<Volume_wish>(&wish)) {
      return "volume " + std::to_string(volume->volume);
    }
    if (const auto* preset = std::get_if<Preset_wish>(&wish)) {
      return "preset " + std::to_string(preset->number) + ' ' +
             (preset->station ? describe(*preset->station) : "none");
    }
    return "stop";
  } catch (const Bad_request& refusal) {
    return refusal.what();
  }
}

TEST(ServeRules, UnderstandsWhatIsAskedForAndNothingElse) {
  constexpr const char* preset_range = "\"preset\" must be a whole number from 1 to 999.";
  constexpr const char* volume_range = "\"volume\" must be a whole number from 0 to 63.";
  constexpr const char* either = "Either \"preset\" or \"station\" is expected.";
  constexpr const char* object = "A JSON object is expected.";
  // A path, a body, and what is made of them.
  const std::tuple<const char*, const char*, const char*> rows[]{
      {"/api/play", R"({"preset": 999})", "play 999"},
      {"/api/play",
       R"({"station": {"frequency_khz": 227360, "service_id": 17333, "component_id": 12}})",
       "play DAB 227360 17333 12"},
      {"/api/play", R"({"station": {"frequency_khz": 98500, "service_id": 0, "component_id": 0}})",
       "play FM 98500 0 0"},
      {"/api/play", R"({"preset": 0})", preset_range},
      {"/api/play", R"({"preset": 1000})", preset_range},
      {"/api/play", R"({"preset": 4294967297})", preset_range},
      {"/api/play", R"({"preset": -1})", preset_range},
      {"/api/play", R"({"preset": "1"})", preset_range},
      {"/api/play", "{}", either},
      {"/api/play", R"({"preset": 1, "station": {}})", either},
      {"/api/play", R"({"station": 1})", object},
      {"/api/play", R"({"station": {"frequency_khz": 227360, "service_id": 4294967296}})",
       "\"service_id\" must be a whole number from 0 to 4294967295."},
      {"/api/play", R"({"station": {"frequency_khz": 0}})",
       "\"frequency_khz\" must be a whole number from 1 to 1000000."},
      {"/api/play", R"({"station": {"name": "x"}})",
       "Only these keys are known here: frequency_khz, service_id, component_id."},
      {"/api/volume", R"({"volume": 0})", "volume 0"},
      {"/api/volume", R"({"volume": 63})", "volume 63"},
      {"/api/volume", R"({"volume": 64})", volume_range},
      {"/api/volume", "{}", volume_range},
      {"/api/stop", "{}", "stop"},
      {"/api/stop", R"({"now": true})", "An empty JSON object is expected."},
      {"/api/stop", "[]", "An empty JSON object is expected."},
      {"/api/preset",
       R"({"number": 3, "station": {"frequency_khz": 98500, "service_id": 0, "component_id": 0}})",
       "preset 3 FM 98500 0 0"},
      {"/api/preset", R"({"number": 3, "station": null})", "preset 3 none"},
      {"/api/preset", R"({"number": 3})", "\"station\" is missing."},
      {"/api/preset", R"({"station": null})", "\"number\" must be a whole number from 1 to 999."},
      {"/api/volume", "[1]", object},
      {"/api/volume", "", "This is not JSON."},
      {"/api/volume", "{\"volume\": \xFF}", "This is not JSON."},
      {"/api/off", "{}", "Nothing of this name can be asked for."},
  };
  for (const auto& [path, body, expected] : rows) {
    EXPECT_EQ(understood(path, body), expected) << path << ' ' << body;
  }
}

TEST(ServeRules, AnswersTheOwnPageUnderAnOwnNameAlone) {
  constexpr const char* token = "correct-horse-battery";
  const Access open{.names = {"localhost", "kitchen", "kitchen.local"}, .port = 8468, .token = {}};
  Access guarded = open;
  guarded.token = token;
  Access standard = open;
  standard.port = 80;
  const Request_head page{.path = "/", .host = "localhost:8468", .local_address = "127.0.0.1"};
  const Request_head press{.is_post = true,
                           .path = "/api/stop",
                           .host = "localhost:8468",
                           .origin = "http://localhost:8468",
                           .fetch_site = "same-origin",
                           .content_type = "application/json",
                           .authorization = std::string("Bearer ") + token,
                           .local_address = "127.0.0.1"};
  // What is otherwise than in a request that is answered, and the status then; 0: it is answered.
  const auto with = [](Request_head request, auto member, const char* value) {
    request.*member = value;
    return request;
  };
  using Head = Request_head;
  auto look = press;
  look.is_post = false;
  look.path = "/api/status";
  const std::tuple<const Access&, Request_head, int> rows[]{
      {open, page, 0},
      {open, press, 0},
      {guarded, press, 0},
      // Names, and where the request came in.
      {open, with(page, &Head::host, "127.0.0.1:8468"), 0},
      {open, with(page, &Head::host, "Kitchen.LOCAL:8468"), 0},
      {open, with(page, &Head::host, "kitchen"), 403},
      {standard, with(page, &Head::host, "kitchen"), 0},
      {standard, with(page, &Head::host, "kitchen:80"), 0},
      {open, with(page, &Head::host, "rebound.example:8468"), 403},
      {open, with(page, &Head::host, "localhost:8469"), 403},
      {open,
       with(with(page, &Head::host, "192.168.1.5:8468"), &Head::local_address,
            "::ffff:192.168.1.5"),
       0},
      {open, with(with(page, &Head::host, "[fd00::5]:8468"), &Head::local_address, "fd00::5"), 0},
      // Origins.
      {open, with(press, &Head::origin, ""), 403},
      {open, with(press, &Head::origin, "http://elsewhere.example"), 403},
      {open, with(press, &Head::origin, "https://localhost:8468"), 403},
      {open, with(press, &Head::fetch_site, "cross-site"), 403},
      {open, with(press, &Head::fetch_site, ""), 0},
      {open, with(look, &Head::origin, ""), 0},
      {open, with(look, &Head::origin, "http://elsewhere.example"), 403},
      {open, with(look, &Head::fetch_site, "same-site"), 403},
      {open, with(page, &Head::fetch_site, "cross-site"), 0},  // a link to the page
      // The token, for looking too.
      {guarded, with(look, &Head::authorization, ""), 401},
      {guarded, with(look, &Head::authorization, token), 401},
      {guarded, with(look, &Head::authorization, "Bearer correct-horse-batterY"), 401},
      {guarded, with(look, &Head::authorization, "Bearer correct-horse-batteryy"), 401},
      {guarded, with(look, &Head::authorization, "Bearer "), 401},
      {open, with(press, &Head::content_type, "text/plain"), 415},
  };
  for (const auto& [access, request, status] : rows) {
    const auto refusal = refuse(access, request);
    EXPECT_EQ(refusal ? refusal->status : 0, status) << request.host << ' ' << request.origin;
  }
}

TEST(ServeRules, KnowsWhichAddressesOtherMachinesReach) {
  // The address, the port and whether it is the loopback's; none: not an address.
  const std::pair<const char*, const char*> rows[]{
      {"127.0.0.1:8468", "127.0.0.1 8468 loopback"},
      {"localhost:0", "127.0.0.1 0 loopback"},
      {"[::1]:65535", "::1 65535 loopback"},
      {"0.0.0.0:80", "0.0.0.0 80"},
      {"[::]:80", ":: 80"},
      {"[::ffff:127.0.0.1]:80", "::ffff:127.0.0.1 80"},
      {"128.0.0.1:80", "128.0.0.1 80"},
      {"127.0.0.1:65536", "none"},
      {"127.0.0.1:80x", "none"},
      {"127.1:80", "none"},
      {"::1:80", "none"},
      {"", "none"},
  };
  for (const auto& [text, expected] : rows) {
    const auto listen = parse_listen_address(text);
    const auto found = listen ? listen->address + ' ' + std::to_string(listen->port) +
                                    (listen->is_loopback ? " loopback" : "")
                              : "none";
    EXPECT_EQ(found, expected) << text;
  }
}

}  // namespace
