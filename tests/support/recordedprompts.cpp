/*
 * Stands in for the user's message boxes by noting each call in records and taking answers from
 * the front of two queues. A prompt is recorded before its answer is looked up, so one without a
 * scripted answer still shows in the records. ofKind and the two transcripts read the records back
 * in the order of the calls and change nothing.
 */
#include "recordedprompts.h"

namespace patchsheet::testing {

void RecordedPrompts::message(Icon icon, std::string_view title, std::string_view text)
{
    records.push_back({Kind::Message, icon, std::string(title), std::string(text)});
}

void RecordedPrompts::message(Icon icon, std::string_view title, std::string_view text,
                              std::string_view details)
{
    records.push_back(
        {Kind::Message, icon, std::string(title), std::string(text), std::string(details)});
}

bool RecordedPrompts::askYesNo(std::string_view title, std::string_view text)
{
    // Forwards without recording, so that the question is noted once.
    return askYesNo(title, text, {});
}

bool RecordedPrompts::askYesNo(std::string_view title, std::string_view text,
                               std::string_view details)
{
    // A question brings no icon of its own; Information only fills the field.
    records.push_back({Kind::YesNo, Icon::Information, std::string(title), std::string(text),
                       std::string(details)});
    if (yesNoAnswers.empty())
        return false;
    const bool answer = yesNoAnswers.front();
    yesNoAnswers.pop_front();
    return answer;
}

std::optional<std::string> RecordedPrompts::askSaveFileName(std::string_view title,
                                                            std::string_view proposedPath)
{
    records.push_back(
        {Kind::SaveAs, Icon::Information, std::string(title), std::string(proposedPath)});
    if (saveAsAnswers.empty())
        return std::nullopt;
    // Copied before pop_front destroys it. A scripted nullopt cancels just as an empty queue does,
    // but uses up its turn.
    std::optional<std::string> answer = saveAsAnswers.front();
    saveAsAnswers.pop_front();
    return answer;
}

std::vector<RecordedPrompts::Record> RecordedPrompts::ofKind(Kind kind) const
{
    std::vector<Record> out;
    for (const Record& r : records)
        if (r.kind == kind)
            out.push_back(r);
    return out;
}

namespace {

const char* kindName(RecordedPrompts::Kind kind)
{
    using Kind = RecordedPrompts::Kind;
    return kind == Kind::Message ? "message " : kind == Kind::YesNo ? "yesno " : "saveas ";
}

} // namespace

std::vector<std::string> RecordedPrompts::transcript(const std::string& folder) const
{
    std::vector<std::string> out;
    for (const Record& r : records) {
        std::string text = r.text;
        // Replaces each occurrence: with folder "/tmp/a", a message "Saved /tmp/a/x.xml" becomes
        // "message Saved $D/x.xml". Titles and details are left out.
        for (std::size_t p = text.find(folder); p != std::string::npos; p = text.find(folder))
            text.replace(p, folder.size(), "$D");
        out.push_back(kindName(r.kind) + text);
    }
    return out;
}

std::vector<std::string> RecordedPrompts::titledTranscript() const
{
    std::vector<std::string> out;
    // Paths stay as they were shown here, with no $D put in.
    for (const Record& r : records)
        out.push_back(std::string(kindName(r.kind)).append(r.title).append(": ").append(r.text));
    return out;
}

} // namespace patchsheet::testing
