// Description writer: JsonCpp's stream writer configured for the descriptions' form.
#include "json_text.h"

#include <json/writer.h>

#include <memory>
#include <sstream>

namespace {

// Built once: building a writer parses its settings each time.
const Json::StreamWriterBuilder& DescriptionWriterBuilder() {
    static const Json::StreamWriterBuilder builder = [] {
        Json::StreamWriterBuilder b;
        b["indentation"] = "   ";
        b["emitUTF8"] = true;
        b["commentStyle"] = "None";
        return b;
    }();
    return builder;
}

}  // namespace

std::string WriteStyledJson(const Json::Value& value) {
    std::string text = Json::writeString(DescriptionWriterBuilder(), value);
    text.push_back('\n');
    return text;
}
