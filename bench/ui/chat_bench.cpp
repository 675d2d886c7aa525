// The chat line layout and painting beside Qt's own: laying out a 500-character line with 20 faces
// (advances already measured, as for every line after the first) beside QTextLayout of the same
// text at the same width, and painting 100 stored lines beside QPainter::drawText of the same
// strings into the same image.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTextLayout>

#include <cstdlib>
#include <string>
#include <vector>

#include "bench/RatioReporter.h"
#include "kit/widgets/UiKit.h"
#include "roomui/chat/ChatViewParts.h"

namespace {

constexpr int kCharacters = 500;
constexpr int kFaces = 20;
constexpr int kRows = 100;
// Only the QTextLayout side is given this width. initTextInfo takes none, so the constant has to
// follow the width the chat layout uses for the pair to stay comparable.
constexpr double kWidth = 300;

// Fixed mixed text: CJK and Latin letters, digits and spaces.
std::string sampleText(int characters, int seed) {
    // One entry is one character but not one byte: the Chinese ones take three bytes each in
    // UTF-8, so ten characters make 20 bytes.
    static const char* const pieces[] = {"你", "好", "a", "b", " ", "聊", "天", "1", "x", "室"};
    std::string text;
    for (int i = 0; i < characters; ++i) {
        // 7 and 10 share no factor, so any ten characters in a row use each piece once, with one
        // space among them. Seed 0 picks 0, 7, 4, 1, 8, 5, 2, 9, 6, 3; another seed starts
        // elsewhere in that cycle. The seed must not be negative.
        text += pieces[(i * 7 + seed) % 10];
    }
    return text;
}

room::TesselMessage sampleMessage(int characters, int faces, int seed) {
    room::TesselMessage message;
    // Faces sit between runs, so there is one run more than faces. The division drops the
    // remainder: 500 characters and 20 faces give 21 runs of 23, that is 483 characters.
    const int run = characters / (faces + 1);
    for (int f = 0; f <= faces; ++f) {
        message.addElement(room::TesselText{sampleText(run, seed + f), {}, {}, {}, {}});
        if (f < faces) {
            // Steps of 5 keep the ids of 20 faces distinct, from 0 to 95.
            message.addElement(room::TesselSysFace{(f * 5) % 135, {}, std::nullopt});
        }
    }
    return message;
}

// The same line as plain text, each face standing as one object character.
QString plainOf(const room::TesselMessage& message) {
    QString text;
    for (const auto& element : message.elements()) {
        if (const auto* run = element.text()) {
            text += QString::fromStdString(run->text);
        } else {
            // One UTF-16 unit per face, so the reference text is 483 + 20 = 503 units long.
            text += QChar(0xfffc);
        }
    }
    return text;
}

// Built on the first call, not at program start, because main has to install the text measurer
// first. Sharing one object lets measured advances carry over between calls.
roomui::ChatLineLayout& layout() {
    static roomui::ChatLineLayout shared(platform::installedTextMeasurer());
    return shared;
}

void BM_InitTextInfo(benchmark::State& state) {
    const auto message = sampleMessage(kCharacters, kFaces, 0);
    (void)layout().initTextInfo(&message);  // the advances, as after the first line
    for (auto _ : state) {
        benchmark::DoNotOptimize(layout().initTextInfo(&message));
    }
}
BENCHMARK(BM_InitTextInfo);

void BM_ReferenceQTextLayout(benchmark::State& state) {
    const QString text = plainOf(sampleMessage(kCharacters, kFaces, 0));
    const QFont font = kit::UIUtil::defaultFontWithSize(roomui::ChatLineLayout::kFontSize);
    for (auto _ : state) {
        // A new object each time, so no iteration reuses the lines of the one before.
        QTextLayout textLayout(text, font);
        textLayout.beginLayout();
        double y = 0;
        // createLine returns an invalid line once the text is used up, which ends the loop.
        for (QTextLine line = textLayout.createLine(); line.isValid(); line = textLayout.createLine()) {
            // The width decides where this line breaks, so it is set before the height is read and
            // the next line is created.
            line.setLineWidth(kWidth);
            line.setPosition(QPointF(0, y));
            y += line.height();
        }
        textLayout.endLayout();
        benchmark::DoNotOptimize(y);
    }
}
BENCHMARK(BM_ReferenceQTextLayout);

// Entry i of both vectors comes from the same message, which keeps the two painting benchmarks on
// equal strings. The seed is the row number, so the strings repeat every ten rows.
struct Rows {
    Rows() {
        for (int i = 0; i < kRows; ++i) {
            const auto message = sampleMessage(40, 0, i);
            infos.push_back(*layout().initTextInfo(&message));
            texts.push_back(plainOf(message));
        }
    }
    std::vector<roomui::TextInfo> infos;
    std::vector<QString> texts;
};

void BM_PaintStoredRows(benchmark::State& state) {
    // The library may call this function several times while it settles the iteration count; a
    // static is laid out once, outside the timed loop.
    static const Rows rows;
    QImage image(320, 40 * kRows, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // Clearing the 320 x 4000 image is timed here and in the reference alike.
        image.fill(Qt::black);
        QPainter painter(&image);
        for (int i = 0; i < kRows; ++i) {
            const roomui::ChatLineLook look{&rows.infos[static_cast<std::size_t>(i)].textDetail, 0,
                                            QStringLiteral("name"), Qt::gray, Qt::white};
            roomui::paintChatLine(painter, QRect(0, 40 * i, 320, 40), look);
        }
    }
}
BENCHMARK(BM_PaintStoredRows)->Unit(benchmark::kMicrosecond);

void BM_ReferenceDrawText(benchmark::State& state) {
    static const Rows rows;
    QImage image(320, 40 * kRows, QImage::Format_ARGB32_Premultiplied);
    const QFont nameFont = kit::UIUtil::defaultFontWithSize(10);
    const QFont textFont = kit::UIUtil::defaultFontWithSize(roomui::ChatLineLayout::kFontSize);
    for (auto _ : state) {
        image.fill(Qt::black);
        QPainter painter(&image);
        for (int i = 0; i < kRows; ++i) {
            // Name and text alternate, so pen and font are set again for each row.
            painter.setPen(Qt::gray);
            painter.setFont(nameFont);
            // Without TextDontClip, a name line taller than its 10-pixel box would be cut off.
            painter.drawText(QRectF(10, 40 * i, 310, 10), Qt::AlignLeft | Qt::TextDontClip,
                             QStringLiteral("name"));
            painter.setPen(Qt::white);
            painter.setFont(textFont);
            // Starts 16 pixels below the row's top and is 24 high, so it ends at the row's 40.
            painter.drawText(QRectF(10, 40 * i + 16, 310, 24), Qt::AlignLeft | Qt::TextWordWrap,
                             rows.texts[static_cast<std::size_t>(i)]);
        }
    }
}
BENCHMARK(BM_ReferenceDrawText)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Qt picks its platform plugin in this constructor, so the variable is set before it; the 0
    // above keeps a value the caller already set.
    QApplication app(argc, argv);
    kit::UIUtil::loadApplicationFont();
    // Has to come before the benchmarks run, as the first layout() call fetches the measurer.
    platform::installTextMeasurer(std::make_shared<kit::QtTextMeasurer>());
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter("Chat line layout and painting beside QTextLayout and drawText",
                                  {bench::realNanoseconds("ns/iteration")});
    // The last two strings must match the registered function names, or the pair finds no values.
    reporter.addPair(
        "layout of 500 characters and 20 faces from measured advances vs QTextLayout "
        "(shapes and breaks the text: more work)",
        "BM_InitTextInfo", "BM_ReferenceQTextLayout");
    reporter.addPair(
        "painting 100 stored rows vs drawText of the same strings (lays them out again: more work)",
        "BM_PaintStoredRows", "BM_ReferenceDrawText");
    // The library hands each finished benchmark to the reporter and calls Finalize at the end,
    // which prints the ratios; the pairs are therefore added first.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
