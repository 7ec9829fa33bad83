// libFuzzer target: the location dialog's reading of the page program's output as it comes off the pipe
// in pieces, and the page program's reading of the door's answers. The first byte chooses where the
// data is cut; every line is read as a message and as an answer, and the lines both sides write are
// read back as what was written.
#include "locationpagelines.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const int piece = 1 + data[0] % 128;
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), static_cast<int>(size - 1));
    LocationPageLines::Reader reader;
    qint64 out = 0;
    for (int at = 0; at < bytes.size(); at += piece) {
        for (const QByteArray &line : reader.feed(bytes.mid(at, piece))) {
            if (line.contains('\n') || line.size() > LocationPageLines::kMaxLineBytes)
                __builtin_trap();
            out += line.size() + 1;
            const LocationPageLines::Message message = LocationPageLines::read(line);
            if (message.kind == LocationPageLines::Message::Position &&
                (!std::isfinite(message.longitude) || !std::isfinite(message.latitude) ||
                 std::fabs(message.longitude) > 180.0 || std::fabs(message.latitude) > 90.0))
                __builtin_trap();
            if (message.kind == LocationPageLines::Message::Window && message.window == 0)
                __builtin_trap();
            if (message.text.size() > LocationPageLines::kMaxTextChars)
                __builtin_trap();
            if (message.kind == LocationPageLines::Message::Request &&
                (message.fetch.body.size() > LocationPageLines::kMaxRequestBodyBytes ||
                 !message.fetch.url.isValid()))
                __builtin_trap();
            LocationPageLines::Answer answer;
            if (LocationPageLines::readAnswer(line, &answer) &&
                (answer.body.size() > LocationPageLines::kMaxAnswerBodyBytes || answer.status < 0 ||
                 answer.status > 999))
                __builtin_trap();
        }
        if (reader.pendingBytes() > LocationPageLines::kMaxLineBytes)
            __builtin_trap();
    }
    // Nothing is made up: what comes out came in.
    if (out > bytes.size())
        __builtin_trap();

    // What the page program writes is one line that reads back as written.
    const auto readBack = [](const QByteArray &written) {
        LocationPageLines::Reader back;
        const QList<QByteArray> lines = back.feed(written);
        if (lines.size() != 1 || back.pendingBytes() != 0)
            __builtin_trap();
        return LocationPageLines::read(lines.first());
    };
    const LocationPageLines::Message alert = readBack(LocationPageLines::alertLine(QString::fromUtf8(bytes)));
    if (alert.kind != LocationPageLines::Message::Alert ||
        alert.text.size() > LocationPageLines::kMaxTextChars)
        __builtin_trap();
    // A request and an answer carrying the input read back as written.
    LocationPageLines::Fetch fetch;
    fetch.id = quint64(size);
    fetch.method = "POST";
    fetch.url = QUrl(QStringLiteral("https://map.example/x"));
    fetch.body = bytes.left(LocationPageLines::kMaxRequestBodyBytes);
    const LocationPageLines::Message request = readBack(LocationPageLines::fetchLine(fetch));
    if (request.kind != LocationPageLines::Message::Request || request.fetch.body != fetch.body ||
        request.fetch.id != fetch.id)
        __builtin_trap();
    LocationPageLines::Answer answer;
    answer.id = quint64(size);
    answer.status = 200;
    answer.contentType = bytes.left(200);
    answer.body = bytes;
    LocationPageLines::Reader answers(LocationPageLines::kMaxAnswerLineBytes);
    const QList<QByteArray> answerLines = answers.feed(LocationPageLines::answerLine(answer));
    LocationPageLines::Answer read;
    if (answerLines.size() != 1 || !LocationPageLines::readAnswer(answerLines.first(), &read) ||
        read.body != answer.body || read.contentType != answer.contentType || read.id != answer.id)
        __builtin_trap();
    if (bytes.size() >= 16) {
        double lng = 0.0;
        double lat = 0.0;
        std::memcpy(&lng, bytes.constData(), sizeof lng);
        std::memcpy(&lat, bytes.constData() + 8, sizeof lat);
        const LocationPageLines::Message point = readBack(LocationPageLines::positionLine(lng, lat));
        const bool place =
            std::isfinite(lng) && std::isfinite(lat) && std::fabs(lng) <= 180.0 && std::fabs(lat) <= 90.0;
        if (place != (point.kind == LocationPageLines::Message::Position))
            __builtin_trap();
        if (place && (point.longitude != lng || point.latitude != lat))
            __builtin_trap();
        quint64 window = 0;
        std::memcpy(&window, bytes.constData(), sizeof window);
        const LocationPageLines::Message shown = readBack(LocationPageLines::windowLine(window));
        if ((window != 0) != (shown.kind == LocationPageLines::Message::Window) ||
            (window != 0 && shown.window != window))
            __builtin_trap();
    }
    return 0;
}
