// JsonCpp's stream writer set up the way descriptions are written.
#include "styled_json.h"

#include <json/writer.h>

#include <memory>
#include <sstream>

std::string WriteStyledJson(const Json::Value& value) {
    // Built once, on the first call, and shared by later calls; each call takes its own writer
    // from it.
    static const Json::StreamWriterBuilder builder = [] {
        Json::StreamWriterBuilder b;
        b["indentation"] = "   ";
        b["emitUTF8"] = true;
        b["commentStyle"] = "None";
        return b;
    }();
    const std::unique_ptr<Json::StreamWriter> writer(builder.newStreamWriter());
    std::ostringstream stream;
    writer->write(value, &stream);
    // The writer itself ends its output without a line break.
    stream << '\n';
    return stream.str();
}
