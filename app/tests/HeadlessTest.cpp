// The headless client's own pieces: the chat line form the end-to-end tests read, and the virtual
// sound of talking clients (the microphone's script and the recording on the process's time line).
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "HeadlessAudio.h"
#include "HeadlessRoom.h"
#include "SoundFiles.h"
#include "testsupport/TempDir.h"

namespace app::headlesstest {
namespace {

using std::chrono::milliseconds;

// Checks pieces of the headless client that need neither a server nor a sound device: the text a
// chat line prints as, the lines printed as room names arrive, and the audio that stands in for
// microphone and speaker. The chat and room cases are tables of input and expected text. Most
// audio cases share a TalkFixture, which has to write the talk file before it makes the audio,
// since a talk file that cannot be read is refused. The recording is judged by saving it and
// reading the WAV file back.
room::ChatMessage lineOf(const std::string& typed) {
    room::ChatMessage line;
    line.setContent(room::TesselMessage::messageWithText(typed, false, 0));
    return line;
}

TEST(HeadlessChatLine, ElementsPrintInOrderWithFaceIndexes) {
    struct Row {
        const char* name;
        room::ChatMessage line;
        std::string expected;
    };
    // Only `text` is set and no content, which is what makes the printer fall back to the plain
    // text.
    room::ChatMessage plain;
    plain.text = "系统消息";
    room::ChatMessage picture = lineOf("看");
    // The image is added to a copy of the parsed content and the copy is set back, so it comes
    // after the typed text.
    room::TesselMessage withImage = *picture.content();
    withImage.addElement(room::TesselImage{});
    picture.setContent(withImage);
    // A known name in brackets becomes a face with its index, here 14, and splits the text around
    // it. An unknown one stays inside its run of text, brackets included.
    const std::vector<Row> rows = {
        {"text, face, text", lineOf("你好[微笑]hi"), "text 你好 face 14 text hi"},
        {"a face alone", lineOf("[微笑]"), "face 14"},
        {"an unknown name stays text", lineOf("a[nothing]b"), "text a[nothing]b"},
        {"a picture", picture, "text 看 image"},
        {"no rich content: the line's text", plain, "text 系统消息"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(chatElements(row.line), row.expected) << row.name;
    }
}

// `dir` comes first because both paths are built from it.
struct TalkFixture {
    testsupport::TempDir dir;
    std::string talkPath = (dir.path() / "talk.wav").string();
    std::string recordPath = (dir.path() / "heard.wav").string();

    // Samples 1..count at the device's rate, mono.
    void writeTalk(int count) {
        // A sample's value is its place in the file counted from 1, so a buffer shows which part
        // was played and 0 is left to mean silence. The cast to 16 bits keeps this true up to
        // 32767 samples.
        std::vector<std::int16_t> samples;
        for (int i = 1; i <= count; ++i) {
            samples.push_back(static_cast<std::int16_t>(i));
        }
        ASSERT_TRUE(soundfiles::SaveWav(talkPath, samples, 1, HeadlessAudio::kRate));
    }
    std::shared_ptr<HeadlessAudio> make(std::chrono::seconds limit = std::chrono::seconds(2)) {
        HeadlessAudio::Options options{talkPath, recordPath, limit};
        auto made = HeadlessAudio::make(options);
        // A failure is recorded here without ending the test: the caller gets a null pointer and
        // has to check it before use.
        EXPECT_TRUE(made.audio) << made.error;
        return made.audio;
    }
};

// Each answer about a room, in order, and what it prints: a main room joined alone is asked for
// as the main room and as its own sub-room, and shows its name once.
TEST(HeadlessRoomInfo, OneLinePerRoomWhenWhatItShowsChanges) {
    struct Answer {
        std::uint32_t room;
        std::optional<std::string> name;
        std::optional<std::string> printed;
    };
    struct Row {
        const char* name;
        std::vector<Answer> answers;
    };
    // No value in the last column means that the answer prints nothing. A room without a name
    // shows as "-" once, until a name comes.
    const std::vector<Row> rows = {
        {"asked twice with its name",
         {{30001, "晚间音乐厅", "room-info 30001 晚间音乐厅"}, {30001, "晚间音乐厅", std::nullopt}}},
        {"a main room and its sub-room",
         {{30001, "晚间音乐厅", "room-info 30001 晚间音乐厅"},
          {30002, "一号包厢", "room-info 30002 一号包厢"}}},
        {"no name, then the name",
         {{30001, std::nullopt, "room-info 30001 -"},
          {30001, std::nullopt, std::nullopt},
          {30001, "晚间音乐厅", "room-info 30001 晚间音乐厅"}}},
        {"an answer without the name keeps it",
         {{30001, "晚间音乐厅", "room-info 30001 晚间音乐厅"}, {30001, std::nullopt, std::nullopt}}},
        {"renamed",
         {{30001, "晚间音乐厅", "room-info 30001 晚间音乐厅"}, {30001, "新名", "room-info 30001 新名"}}},
    };
    for (const auto& row : rows) {
        // One object serves the whole row, since what an answer prints depends on what its room
        // showed before.
        RoomInfoLines lines;
        for (std::size_t i = 0; i < row.answers.size(); ++i) {
            const auto& answer = row.answers[i];
            EXPECT_EQ(lines.line(answer.room, answer.name), answer.printed) << row.name << ", answer " << i;
        }
    }
}

TEST(HeadlessAudio, TheMicrophonePlaysTheFileFromItsStartAtEachTalkAndLoopsIt) {
    TalkFixture fixture;
    fixture.writeTalk(5);
    auto audio = fixture.make();
    ASSERT_TRUE(audio);
    std::vector<std::int16_t> buffer(4);
    // The place in the file, kept by the test and handed to each fill. With five samples and fills
    // of four, the first fill gives 1 to 4 and the second 5, then 1 to 3 from the start again.
    std::uint64_t generation = 0;
    std::size_t position = 0;

    audio->fillMicrophone(buffer.data(), 4, generation, position);
    EXPECT_EQ(buffer, (std::vector<std::int16_t>{0, 0, 0, 0})) << "silent before talking";
    audio->startTalking();
    audio->fillMicrophone(buffer.data(), 4, generation, position);
    EXPECT_EQ(buffer, (std::vector<std::int16_t>{1, 2, 3, 4}));
    audio->fillMicrophone(buffer.data(), 4, generation, position);
    EXPECT_EQ(buffer, (std::vector<std::int16_t>{5, 1, 2, 3})) << "the file loops";
    audio->stopTalking();
    audio->fillMicrophone(buffer.data(), 4, generation, position);
    EXPECT_EQ(buffer, (std::vector<std::int16_t>{0, 0, 0, 0}));
    // The last fill while talking ended on sample 3, so going on from there would give 4 first.
    // The 1 proves the restart.
    audio->startTalking();
    audio->fillMicrophone(buffer.data(), 4, generation, position);
    EXPECT_EQ(buffer, (std::vector<std::int16_t>{1, 2, 3, 4})) << "a new spurt starts the file again";
}

TEST(HeadlessAudio, TheRecordingKeepsEachPeriodAtItsTimeAndStopsAtItsLimit) {
    TalkFixture fixture;
    fixture.writeTalk(1);
    auto audio = fixture.make(std::chrono::seconds(1));
    ASSERT_TRUE(audio);
    const int frames = HeadlessAudio::kPeriodFrames;
    const auto start = audio->recordStart();
    const std::vector<std::int16_t> period(static_cast<std::size_t>(frames), 200);
    // The length of a period in whole milliseconds. The checks at the edges below need the
    // division to leave no remainder and the result to be under 100, or the gap before 100 ms
    // would not be silent.
    const int ms = frames * 1000 / HeadlessAudio::kRate;
    // A period that ended before the recording began is dropped.
    audio->record(period.data(), frames, start);
    // The first period, then one at 100 ms after a gap (a voice session that stopped), then one
    // that runs past the limit of one second.
    audio->record(period.data(), frames, start + milliseconds(ms));
    // The time passed is the end of the period, so an end at 100 + ms puts its first sample at 100
    // ms. By the same rule the period that ended at the start lies wholly before it.
    audio->record(period.data(), frames, start + milliseconds(100 + ms));
    // Begins half a period or so before the limit and ends after it. With a period of 10 ms it
    // would cover 995 to 1005 ms, and only 995 to 1000 is kept.
    audio->record(period.data(), frames, start + milliseconds(1000 + ms / 2));
    ASSERT_TRUE(audio->saveRecording());

    const auto heard = soundfiles::ReadWav(fixture.recordPath);
    ASSERT_TRUE(heard);
    EXPECT_EQ(heard->rate, HeadlessAudio::kRate);
    EXPECT_EQ(heard->channels, 1);
    // One second of one channel has as many samples as the rate. This is an ASSERT because the
    // lookups below index the samples without checking the range.
    ASSERT_EQ(heard->samples.size(), static_cast<std::size_t>(HeadlessAudio::kRate)) << "cut at the limit";
    const auto at = [&](int atMs) {
        return heard->samples[static_cast<std::size_t>(atMs * HeadlessAudio::kRate / 1000)];
    };
    EXPECT_EQ(at(0), 200);
    EXPECT_EQ(at(ms - 1), 200);
    EXPECT_EQ(at(ms), 0) << "the gap stays silent";
    EXPECT_EQ(at(99), 0);
    EXPECT_EQ(at(100), 200);
    EXPECT_EQ(at(100 + ms - 1), 200);
    EXPECT_EQ(at(100 + ms), 0);
    EXPECT_EQ(at(996), 200) << "the last period's part within the limit";
}

TEST(HeadlessAudio, AnUnreadableTalkFileIsRefusedNamingIt) {
    testsupport::TempDir dir;
    const std::string path = (dir.path() / "missing.wav").string();
    // Nothing was written at this path, so the read fails. The refusal comes back as a null audio
    // with an error text.
    const auto made = HeadlessAudio::make({path, {}, std::chrono::seconds(1)});
    EXPECT_FALSE(made.audio);
    EXPECT_NE(made.error.find(path), std::string::npos) << made.error;
}

}  // namespace
}  // namespace app::headlesstest
