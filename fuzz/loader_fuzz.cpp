// Fuzzes the loader with arbitrary bytes as a lesson: through LoadScriptFromText, and for
// some inputs through a file and LoadScript; a loaded tree is walked and released. Also
// checks the depth guard against the parser: the nesting TinyXML really builds must never
// exceed what the guard counted, or a deep file could reach the parser's recursion.
#include <tinyxml.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cast.h"
#include "loader.h"
#include "script_document.h"

namespace {

// The deepest element nesting of every top-level element TinyXML built.
int ParsedDepth(const TiXmlDocument& xml) {
    int deepest = 0;
    for (const TiXmlElement* top = xml.FirstChildElement(); top != nullptr;
         top = top->NextSiblingElement()) {
        int depth = 1;
        const TiXmlElement* element = top;
        if (deepest < 1)
            deepest = 1;
        for (;;) {
            if (const TiXmlElement* child = element->FirstChildElement()) {
                element = child;
                if (++depth > deepest)
                    deepest = depth;
                continue;
            }
            while (element != top) {
                if (const TiXmlElement* next = element->NextSiblingElement()) {
                    element = next;
                    break;
                }
                element = element->Parent()->ToElement();
                --depth;
            }
            if (element == top)
                break;
        }
    }
    return deepest;
}

void CheckDepthGuard(const std::string& bytes) {
    std::string text = bytes;
    NormalizeLikeLoadFile(&text);
    const int counted = MeasureElementDepth(text.data(), text.size(), 1 << 20);
    text.append(16, '\0');
    TiXmlDocument xml;
    xml.Parse(text.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
    const int parsed = ParsedDepth(xml);
    // The guard counts the levels that hold content; an empty element may sit below them.
    if (parsed > counted + 1) {
        std::fprintf(stderr, "depth guard counted %d, parser nested %d\n", counted, parsed);
        std::abort();
    }
}

void Exercise(LoadedScript& loaded) {
    CScriptDocument* document = loaded.document;
    std::string json;
    for (int i = 0; i < document->GetChildCount(); ++i) {
        CScriptNode* child = document->GetChild(i);
        child->WriteJson(json);
        if (child->GetType() == kTypeCast) {
            for (int j = 0; j < child->GetChildCount(); ++j) {
                if (CScriptNode* member = child->GetChild(j);
                    member->GetType() >= kTypeMediaTxt && member->GetType() <= kTypeMediaImg) {
                    const std::string& id = static_cast<CMedia*>(member)->m_strId;
                    GetCastInfo(document, id, "");
                    GetCastInfo(document, id, "name");
                }
            }
        }
    }
    document->Reset(1);
    document->ReleaseChildren();
    document->Release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    CheckDepthGuard(bytes);

    LoadedScript loaded;
    if (LoadScriptFromText(bytes, &loaded) == 0)
        Exercise(loaded);

    if (size % 8 == 0) {
        char path[] = "/tmp/loader-fuzz-XXXXXX";
        const int fd = mkstemp(path);
        if (fd >= 0) {
            const bool written = write(fd, data, size) == static_cast<ssize_t>(size);
            close(fd);
            LoadedScript fromFile;
            if (written && LoadScript(path, &fromFile) == 0)
                Exercise(fromFile);
            unlink(path);
        }
    }
    return 0;
}
