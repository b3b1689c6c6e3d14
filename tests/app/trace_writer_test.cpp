/*
 * Tests for TTraceWriter and OpenTraceFileForAppending, driving the writer into a pipe that holds
 * little. Count reads the pipe's text back in either output form and tallies records against the
 * notes of missed exchanges; for JSON lines it also checks that each seq gap equals the note just
 * before it. The tests check that a reader that falls behind is told exactly what it missed, that
 * Finish returns within its time limit when nothing is read, and that text lines keep their order.
 * They also check that appending refuses anything but a regular file and ends a torn last line
 * first.
 */
#include "app/trace_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace qvs {
namespace {

namespace fs = std::filesystem;

TExchange Rejected(std::uint64_t seq) {
    TExchange e;
    e.Seq = seq;
    e.TimeUs = 1'000'000;
    e.Request = "\x02zz";
    // The request bytes 02 7a 7a are what the console form prints as "[02 7a 7a]", which the
    // ordering test searches for.
    e.Result = 8;  // no frame: nothing to decode
    return e;
}

// A pipe that holds little, so a reader that does not read is felt at once.
struct SmallPipe {
    int Read = -1;
    int Write = -1;
    explicit SmallPipe(int size = 4096) {
        int fds[2];
        // On failure both ends stay -1, which each test catches with its ASSERT on Read.
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        Read = fds[0];
        Write = fds[1];
        // The result is not checked; if the resize fails the pipe keeps its default size and the
        // tests still run, only with more room.
        fcntl(Write, F_SETPIPE_SZ, size);
    }
    ~SmallPipe() {
        if (Read >= 0) close(Read);
        if (Write >= 0) close(Write);
    }
    // Everything waiting, without waiting for more.
    std::string Drain() const {
        // Non-blocking so that a read on an empty pipe returns at once even while the write end is
        // still open, as it is when the give-up test drains; the old flags are put back
        // afterwards.
        const int flags = fcntl(Read, F_GETFL);
        fcntl(Read, F_SETFL, flags | O_NONBLOCK);
        std::string out;
        char buffer[4096];
        ssize_t n;
        while ((n = read(Read, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
        fcntl(Read, F_SETFL, flags);
        return out;
    }
};

// Records and the missed exchanges the notes report, as the reader of either form counts them.
struct Tally {
    std::uint64_t Records = 0;
    std::uint64_t Noted = 0;
    bool SeqGapsMatchNotes = true;
};

Tally Count(const std::string& text, TTraceForm form) {
    Tally t;
    std::istringstream lines(text);
    std::string line;
    std::uint64_t lastSeq = 0, lastNote = 0;
    while (std::getline(lines, line)) {
        if (form == TTraceForm::Console) {
            if (line.rfind("… ", 0) == 0) {
                EXPECT_NE(line.find(" exchanges not shown"), std::string::npos) << line;
                // The number right after the prefix is the count of missed exchanges; stoull stops
                // at the following space.
                t.Noted += std::stoull(line.substr(std::string("… ").size()));
            } else {
                ++t.Records;
            }
            continue;
        }
        if (line.rfind("{\"dropped\":", 0) == 0) {
            // Skips the 11 characters of {"dropped": and stoull stops at the closing brace.
            lastNote = std::stoull(line.substr(11));
            t.Noted += lastNote;
            continue;
        }
        const auto at = line.find("\"seq\":");
        EXPECT_NE(at, std::string::npos) << line;
        // Skips the 6 characters of "seq":.
        const std::uint64_t seq = std::stoull(line.substr(at + 6));
        // A gap comes right after the record saying how big it is.
        if (seq != lastSeq + 1 + lastNote) t.SeqGapsMatchNotes = false;
        lastSeq = seq;
        lastNote = 0;
        ++t.Records;
    }
    return t;
}

class TraceWriterForms : public ::testing::TestWithParam<TTraceForm> {};

TEST_P(TraceWriterForms, a_reader_that_falls_behind_is_told_exactly_what_it_missed) {
    constexpr std::uint64_t Total = 3000;
    SmallPipe pipe;
    ASSERT_GE(pipe.Read, 0);
    std::uint64_t dropped = 0;
    std::string text;
    {
        TTraceWriter writer(pipe.Write, false, GetParam(), 1, 64);
        // Nobody reads yet: putting never waits, the buffer overflows.
        for (std::uint64_t seq = 1; seq <= Total; ++seq) writer.Put(Rejected(seq));
        std::thread reader([&] {
            char buffer[4096];
            ssize_t n;
            while ((n = read(pipe.Read, buffer, sizeof buffer)) > 0)
                text.append(buffer, static_cast<std::size_t>(n));
        });
        // Two more, after a gap the line's queue made.
        writer.Put(Rejected(Total + 5));
        writer.Finish(Total + 10, std::chrono::seconds(20));
        dropped = writer.Dropped();
        // Closing the write end only after Finish lets the reader's read return 0 so join can end;
        // setting -1 stops the SmallPipe destructor closing it a second time.
        close(pipe.Write);
        pipe.Write = -1;
        reader.join();
    }
    const Tally t = Count(text, GetParam());
    EXPECT_GT(t.Noted, 0u);
    EXPECT_EQ(t.Noted, dropped);
    EXPECT_EQ(t.Records + t.Noted, Total + 10) << text.substr(0, 2000);
    EXPECT_TRUE(t.SeqGapsMatchNotes);
}

TEST_P(TraceWriterForms, the_end_gives_up_on_a_reader_that_never_reads) {
    constexpr std::uint64_t Total = 3000;
    SmallPipe pipe;
    ASSERT_GE(pipe.Read, 0);
    TTraceWriter writer(pipe.Write, false, GetParam(), 1, 100000);
    for (std::uint64_t seq = 1; seq <= Total; ++seq) writer.Put(Rejected(seq));
    // Returns although the pipe stays full; what never got through counts as missed.
    writer.Finish(Total, std::chrono::milliseconds(100));
    const Tally t = Count(pipe.Drain(), GetParam());
    EXPECT_GT(writer.Dropped(), 0u);
    // Every seq from 1 to Total is either in the pipe or counted as dropped, none both.
    EXPECT_EQ(t.Records + writer.Dropped(), Total);
}

INSTANTIATE_TEST_SUITE_P(Forms, TraceWriterForms,
                         ::testing::Values(TTraceForm::Console, TTraceForm::JsonLines), [](const auto& info) {
                             // Gives each instantiation a readable suffix instead of an index.
                             return info.param == TTraceForm::Console ? "console" : "json_lines";
                         });

TEST(TraceWriter, log_lines_keep_their_place_among_the_exchanges) {
    // Room for every line: a one-page pipe holding a line reports no room for the next until it is read.
    SmallPipe pipe(65536);
    ASSERT_GE(pipe.Read, 0);
    TTraceWriter writer(pipe.Write, false, TTraceForm::Console);
    writer.PutText("first");
    writer.Put(Rejected(1));
    writer.PutText("last");
    writer.Finish(1, std::chrono::seconds(20));
    const std::string text = pipe.Drain();
    const auto first = text.find("first\n"), record = text.find("[02 7a 7a]"), last = text.find("last\n");
    ASSERT_NE(record, std::string::npos) << text;
    EXPECT_LT(first, record);
    EXPECT_LT(record, last);
    EXPECT_NE(last, std::string::npos);
}

class TraceFileOpen : public ::testing::Test {
protected:
    void SetUp() override {
        char templ[] = "/tmp/qvs-trace-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        // Each test gets a fresh directory, removed in TearDown even if an assertion failed.
        dir_ = templ;
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string Read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path dir_;
};

TEST_F(TraceFileOpen, a_torn_last_line_is_ended_before_appending_and_noted) {
    struct Case {
        const char* name;
        const char* before;
        const char* after;
        bool noted;
    };
    // A null before means the file does not exist yet; only the torn line gets a newline added and
    // a note naming the file.
    const Case cases[] = {
        {"new_file", nullptr, "", false},
        {"empty_file", "", "", false},
        {"whole_lines", "{\"seq\":1}\n", "{\"seq\":1}\n", false},
        {"torn_line", "{\"seq\":1}\n{\"answ", "{\"seq\":1}\n{\"answ\n", true},
    };
    for (const Case& c : cases) {
        const fs::path path = dir_ / (std::string(c.name) + ".jsonl");
        // The temporary stream is closed at the end of this statement, so the content is on disk
        // before the open.
        if (c.before != nullptr) std::ofstream(path, std::ios::binary) << c.before;
        std::string note;
        const int fd = OpenTraceFileForAppending(path.string(), note);
        ASSERT_GE(fd, 0) << c.name;
        close(fd);
        EXPECT_EQ(Read(path), c.after) << c.name;
        EXPECT_EQ(!note.empty(), c.noted) << c.name << ": " << note;
        if (c.noted) {
            EXPECT_NE(note.find(path.string()), std::string::npos) << note;
        }
    }
}

TEST_F(TraceFileOpen, what_is_not_a_regular_file_is_refused_without_blocking) {
    const fs::path fifo = dir_ / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A FIFO with a reader would open: it must be refused all the same.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    for (const fs::path& path : {fifo, dir_}) {
        std::string note;
        try {
            OpenTraceFileForAppending(path.string(), note);
            ADD_FAILURE() << path << " was opened";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos) << e.what();
        }
    }
    if (reader >= 0) close(reader);
    std::string note;
    const fs::path lone = dir_ / "lone";
    ASSERT_EQ(mkfifo(lone.c_str(), 0600), 0);
    // A FIFO with no reader: a blocking open would wait for ever, so the test only ends if the
    // open refuses.
    EXPECT_THROW(OpenTraceFileForAppending(lone.string(), note), std::runtime_error);
}

}  // namespace
}  // namespace qvs
