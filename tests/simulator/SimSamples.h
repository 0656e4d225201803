#pragma once

#include <string>

// Simulated adapters that tests of several folders use as they stand, in the simulator's
// configuration language. The simulator's own tests check what these adapters answer, the
// seeds of the frame fuzz targets are their answers, and the monitor's tests and seeds
// share theirs: a change here changes all of them.
namespace simsample {

// HomePlug AV: a local Thunder adapter with a known remote (Kitchen), and that remote.
const char* const kLivingRoomThunder = R"(
adapter thunder1
  family thunder
  mac 00:B0:52:10:00:01
  local
  firmware INT6000-MAC-4-1-4102-00-3679-20090724-FINAL-B
  device-id 1
  manufacturer vorlix Quendra 200 AV [MT0042]
  mft-hfid vorlix Quendra 200 AV
  user-name Living room
  network-name Home network
  password HomePlugAV
  security-id AAAA-BBBB-CCCC-DDDD
  station 00:B0:52:10:00:03 160 150 0x21
  reboot-ms 400
)";
const char* const kKitchenRemote = R"(
adapter remote1
  family thunder
  mac 00:B0:52:10:00:03
  user-name Kitchen
  password HomePlugAV
  bridged 00:11:22:33:44:55
)";
// A local Panther adapter (Office) in the same network, without its last line break, so
// that a test may go on with lines of its own for it.
const char* const kOfficePanther = R"(
adapter panther1
  family panther
  mac 00:B0:52:20:00:01
  local
  firmware MAC-QCA7420-1.1.0.727-04-20130310-CS
  device-id 32
  user-name Office
  password HomePlugAV)";

// G.hn: a local adapter (Study) with parameters of every value type, whose measured
// transmit rates fail, and a remote. "KEYLINE" stands where each adapter's key line goes.
const char* const kGhnNetwork = R"(
adapter ghn1
  family ghn
  mac 00:13:9D:00:00:01
  local
  user-name Study
  bridged 00:11:22:33:44:55
  ghn-param SYSTEM.PRODUCTION.PRODUCT_CLASS text Quendra 1200
  ghn-param DIDMNG.GENERAL.MACS mac 00:13:9D:00:00:02 00:13:9D:00:00:03
  ghn-param DIDMNG.GENERAL.ACTUAL_TX_BPS fail
  ghn-param DIDMNG.GENERAL.TX_BPS u32 1000 2000
  ghn-param NODE.GENERAL.IP_ADDRESS ip 192.168.1.7
  ghn-param PAIRING.GENERAL.ENABLED bool on
  ghn-param ETHERNET.GENERAL.SPEED hex 21 01000000
  coex-ms 1000
  KEYLINE
adapter ghn2
  family ghn
  mac 00:13:9D:00:00:02
  KEYLINE
)";

// The G.hn network with `keyLine` ("ghn-password ...", "ghn-key ...") on both adapters.
inline std::string GhnNetwork(const std::string& keyLine) {
    std::string config = kGhnNetwork;
    for (size_t at; (at = config.find("KEYLINE")) != std::string::npos;)
        config.replace(at, 7, keyLine);
    return config;
}

// Gigle: a local adapter (Den) with a remote (Attic) in its network, and a stranger with
// a network of its own.
const char* const kGigleNetwork = R"(
adapter gigle1
  family gigle
  mac 00:1F:84:00:00:01
  local
  tei 5
  user-name Den
  manufacturer vorlix Quendra 1200+
  password gigle network
  boot-message \nGGL301 boot\nVersion 2.4.1 (build 9)\n
  gigle-version 0x02040109
  gigle-param 293 Hello
  station 00:1F:84:00:00:02 0xF8D2 150
adapter gigle2
  family gigle
  mac 00:1F:84:00:00:02
  cco on
  user-name Attic
  password gigle network
adapter gigle3
  family gigle
  mac 00:1F:84:00:00:03
  password somewhere else
  security-id QQQQ-RRRR-SSSS-TTTT
)";

// HomePlug 1.0: a local Turbo adapter with a Turbo remote, and a plain adapter of another
// network.
const char* const kHomePlugNetwork = R"(
adapter turbo1
  family turbo
  mac 00:04:87:00:00:01
  local
  manufacturer vorlix
  mft-hfid Quendra 85
  station 00:04:87:00:00:02 12 7
adapter turbo2
  family turbo
  mac 00:04:87:00:00:02
  manufacturer vorlix networks
  mft-hfid Quendra 200
adapter plain1
  family homeplug
  mac 00:04:87:00:00:03
  network elsewhere
  local
)";

// Streaming devices: a server with a stream, and a client at the edges of the values.
const char* const kStreamingDevices = R"(
adapter audio1
  family tarvo
  mac 00:0E:0D:00:00:01
  ip 192.168.1.40
  channel 3
  stream-port 8080
  stream-file live.mp3
adapter audio2
  family tarvo
  mac 00:0E:0D:00:00:02
  ip 10.0.0.254
  server off
  channel 12
  stream-port 65535
  stream-file
)";

// The monitor's Gigle network: a local adapter (Den) that rates its remote (Hall).
const char* const kGigleDenAndHall = R"(
adapter den
  family gigle
  mac 00:1F:84:00:00:01
  local
  user-name Den
  manufacturer vorlix Flux 1200+
  station 00:1F:84:00:00:02 0xF8D2 150
adapter hall
  family gigle
  mac 00:1F:84:00:00:02
  user-name Hall
  manufacturer vorlix Flux 500+
  boot-message \nGGL201 boot\nVersion 2.4.1 (build 9)\n
)";

// The monitor's first-generation adapters: a local Turbo adapter that lists a plain
// HomePlug 1.0 remote, and a Turbo adapter it does not list.
const char* const kFirstGeneration = R"(
adapter hp
  family turbo
  mac 00:04:87:00:00:01
  local
  manufacturer vorlix
  mft-hfid Wendrel 85
  station 00:04:87:00:00:02 10 10
adapter plain
  family homeplug
  mac 00:04:87:00:00:02
adapter fast
  family turbo
  mac 00:04:87:00:00:03
  manufacturer vorlix
  mft-hfid Wendrel 85 Turbo
)";

} // namespace simsample
