// SPDX-License-Identifier: GPL-3.0-or-later
//
// The log: its rows, the file that they are appended to, metrics and topics, and whole runs on the
// simulated board.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <system_error>

#include "../directory.h"
#include "kestrelctl/commands.h"
#include "kestrelctl/log_rows.h"
#include "kestrelctl/log_textfile.h"
#include "kestrelctl/log_topics.h"
#include "sim/board.h"

namespace {

using namespace kestrelctl;
using namespace std::chrono_literals;

class Log_test : public testing::Test, protected Directory {
 protected:
  [[nodiscard]] std::vector<Row> rows(const std::string& name) const {
    std::vector<Row> found;
    std::istringstream lines(content(name));
    for (std::string line; std::getline(lines, line);) found.push_back(Row::parse(line));
    return found;
  }
};

Row said(const std::string& text) { return {{"text", text}, {"title", nullptr}, {"artist", "A"}}; }

TEST_F(Log_test, AppendsWholeRowsAndWhatIsSaidOnlyWhenItChanges) {
  write("log", "{\"whole\":1}\n{\"torn");
  Row_file file(path("log"));
  file.append({{"n", 1}});
  file.append(said("one"));
  file.append(said("one"));
  file.append(said("two"));
  std::filesystem::rename(path("log"), path("log.1"));
  file.close();
  file.append(said("two"));
  EXPECT_EQ(content("log.1"),
            "{\"whole\":1}\n{\"torn\n{\"n\":1}\n"
            "{\"text\":\"one\",\"title\":null,\"artist\":\"A\"}\n{}\n{\"text\":\"two\"}\n");
  EXPECT_EQ(content("log"), "{\"text\":\"two\",\"title\":null,\"artist\":\"A\"}\n");
}

TEST_F(Log_test, GoesOnWhenWhatFailedWorksAgain) {
  Row_file file(path("dir/log"));
  const auto fails_with = [&](std::errc reason) {
    try {
      file.append({{"n", 1}});
    } catch (const std::system_error& error) {
      EXPECT_EQ(error.code(), reason);
      return;
    }
    ADD_FAILURE() << "was written";
  };
  fails_with(std::errc::no_such_file_or_directory);
  std::filesystem::create_directory(path("dir"));
  std::filesystem::create_symlink("/dev/full", path("dir/log"));
  fails_with(std::errc::no_space_on_device);
  std::filesystem::remove(path("dir/log"));
  file.append({{"n", 2}});
  EXPECT_EQ(content("dir/log"), "{\"n\":2}\n");

  // A pipe that nobody reads, one that is read, and one that nobody reads any more.
  std::filesystem::remove(path("dir/log"));
  file.close();
  ASSERT_EQ(mkfifo(path("dir/log").c_str(), 0600), 0);
  fails_with(std::errc::no_such_device_or_address);
  (void)std::signal(SIGPIPE, SIG_IGN);
  for (int i = 0; i < 2; ++i) {
    const int reader = open(path("dir/log").c_str(), O_RDONLY | O_NONBLOCK);
    file.append({{"n", 3}});
    close(reader);
    fails_with(std::errc::broken_pipe);
  }
}

TEST(Survey_test, TellsWhatAppearsAndDisappears) {
  Service one, two;
  one.id = 1, one.name = "One";
  two.id = 2, two.name = "Two";
  // Whether there is an ensemble, its services, and the rows after the detection.
  const std::vector<std::tuple<bool, std::vector<Service>, std::vector<std::string>>> table{
      {false, {}, {}},
      {true, {one}, {"appeared ensemble "}},
      {true, {one, two}, {"appeared service Two 2"}},
      {false, {}, {"disappeared ensemble "}},
      {false, {}, {}},
      {true, {two}, {"appeared ensemble ", "disappeared service One 1"}},
      {true, {two}, {}},
  };
  Survey survey("home");
  // What is on another block has nothing to do with it.
  Block elsewhere;
  elsewhere.services = {one};
  (void)survey.visit({.has_ensemble = true, .has_signal = true, .khz = 223936}, elsewhere);
  for (const auto& [has_ensemble, services, expected] : table) {
    Block block;
    block.snr_db = 9;
    block.services = services;
    const auto rows = survey.visit({.has_ensemble = has_ensemble,
                                    .has_signal = true,
                                    .khz = 227360,
                                    .rssi_dbuv = 40,
                                    .services = 1,
                                    .list_version = 7},
                                   block);
    ASSERT_EQ(rows.size(), 1 + expected.size());
    EXPECT_EQ(rows[0]["kind"], "detection");
    EXPECT_EQ(rows[0]["snr_db"], has_ensemble ? Row(9) : Row());
    EXPECT_EQ(rows[0]["list_version"], has_ensemble ? Row(7) : Row());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      const auto& row = rows[i + 1];
      EXPECT_EQ(row["block"], "12C");
      EXPECT_EQ(row["kind"].get<std::string>() + ' ' + row["what"].get<std::string>() + ' ' +
                    row.value("station", "") +
                    (row.contains("service_id") ? ' ' + row["service_id"].dump() : ""),
                expected[i]);
    }
  }
}

TEST(Metrics_test, ShowTheLastSampleOrEachBlock) {
  Metrics metrics("a\"b\\c\nd");
  const auto has = [&](const std::string& line) {
    return ('\n' + metrics.format()).find('\n' + line + '\n') != std::string::npos;
  };
  const std::string site = R"({site="a\"b\\c\nd")";
  EXPECT_TRUE(has("kestrel_up" + site + "} 0"));
  metrics.take(Row::parse(R"({"kind":"sample","block":"12C","khz":227360,"station":"Old",
                              "received":true,"rssi_dbuv":40})"));
  metrics.take(Row::parse(R"({"kind":"sample","block":null,"khz":98500,"station":null,
                              "received":true,"rssi_dbuv":-3,"fic_quality":87,"cnr_db":null})"));
  metrics.take({{"kind", "appeared"}, {"block", "5A"}});
  EXPECT_TRUE(has("kestrel_up" + site + "} 1"));
  EXPECT_TRUE(has("kestrel_rssi_dbuv" + site + R"(,block="98.50 MHz",station=""} -3)"));
  EXPECT_TRUE(has("kestrel_fic_quality_ratio" + site + R"(,block="98.50 MHz",station=""} 0.87)"));
  EXPECT_EQ(metrics.format().find("12C"), std::string::npos);
  EXPECT_EQ(metrics.format().find("cnr"), std::string::npos);
  for (const char* block : {"12C", "12D"}) {
    metrics.take({{"kind", "detection"}, {"block", block}, {"khz", 1}, {"ensemble", false}});
    EXPECT_TRUE(has("kestrel_ensemble_found" + site + ",block=\"" + block + "\",station=\"\"} 0"));
  }
  metrics.clear();
  EXPECT_TRUE(has("kestrel_up" + site + "} 0"));
}

TEST(Topics_test, TakesAddressesWithoutPasswords) {
  const std::tuple<const char*, bool, const char*, const char*, int, const char*> good[]{
      {"mqtt://broker", false, "", "broker", 1883, ""},
      {"mqtts://me@b.example:99/a/b/", true, "me", "b.example", 99, "a/b"},
      {"mqtts://[::1]", true, "", "::1", 8883, ""},
  };
  for (const auto& [url, is_encrypted, user, host, port, prefix] : good) {
    const auto address = parse_mqtt_url(url);
    EXPECT_EQ(std::tie(is_encrypted, address.user, address.host, port, address.prefix),
              std::make_tuple(address.is_encrypted, std::string(user), std::string(host),
                              address.port, std::string(prefix)))
        << url;
  }
  for (const char* url : {"", "broker", "http://broker", "mqtt://", "mqtt://me:secret@broker",
                          "mqtt://b:0", "mqtt://b:65536", "mqtt://b/a/#", "mqtt://b:x"}) {
    EXPECT_THROW(parse_mqtt_url(url), Failure) << url;
  }
}

TEST(Topics_test, AnnounceWhatHomeAssistantShows) {
  const Topics topics("", "Villa 3/+#");
  const std::string preset = "homeassistant/select/kestrel_Villa_3___/preset/config";
  const auto messages = topics.announce_radio({"1 Seegrund Pop"});
  EXPECT_EQ(messages.size(), 9U);
  EXPECT_EQ(Row::parse(messages.at(preset))["options"], Row::array({"1 Seegrund Pop"}));
  // Without presets there is nothing to select.
  EXPECT_EQ(topics.announce_radio({}).at(preset), "");
  EXPECT_EQ(
      topics.messages_of({{"kind", "sample"}, {"text", nullptr}}).at("kestrel/Villa_3___/text"),
      "");
}

class Log_run : public Log_test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "the receiver is root's";
    sim::power_on({.directory = path("board")});
    sim::set_booted(true);
  }
  void TearDown() override { sim::power_off(); }
  Log_options options(unsigned count) {
    Log_options made;
    made.count = count;
    made.output = path("log");
    made.textfile = path("log.prom");
    made.site = "home";
    return made;
  }
  Store store_{path("state")};
};

TEST_F(Log_run, SurveysTheBlocksOfTheScansWithTheBoardToItself) {
  // What one more scan has visited, a frequency list, and what two surveys find.
  const std::tuple<std::vector<unsigned>, const char*, const char*> table[]{
      {{227360, 174928}, "", "5A 2 12C 10 5A 2 12C 10 "},
      {{174928}, "", "5A 2 12C 10 5A 2 12C 10 "},  // an interrupted scan takes nothing away
      // The receiver does not have this one, and takes the list of the scans, the newest first.
      {{227360, 170000}, "", "12C 10 5A 2 12C 10 5A 2 "},
      {{}, "174928\n", "5A 2 5A 2 "}};
  int second = 0;
  for (const auto& [scanned, list, expected] : table) {
    auto scan = nlohmann::json::parse(R"({"ensembleList": []})");
    for (const auto khz : scanned) {
      scan["ensembleList"].push_back({{"DigradStatus", {{"tune_freq", khz}}}});
    }
    (void)store_.save_scan(scan.dump(), std::chrono::sys_seconds(1s * ++second));
    std::filesystem::remove(path("log"));
    auto made = options(2);
    made.is_survey = true;
    write("list", list);
    if (*list != '\0') made.list = path("list");
    EXPECT_EQ(log_command(store_, made), 0);
    std::string blocks;
    for (const auto& row : rows("log")) {
      blocks += row["block"].get<std::string>() + ' ' + row["services"].dump() + ' ';
    }
    EXPECT_EQ(blocks, expected);
  }
}

}  // namespace
