// The cast: the lesson's catalogue of media members, and the member descriptions the user
// interface asks for.
#pragma once

#include <string>

#include "script_node.h"

class CMedia;
class CScriptDocument;

// "cast": holds media members (txt, wav, avi, img); other children are passed over.
class CCast : public CScriptNode {
public:
    int GetType() const override { return kTypeCast; }
    // The first media child whose id equals `id` exactly; null when none.
    virtual CMedia* FindMember(const std::string& id);
};

// A cast member: id, src, text, role and file attributes.
class CMedia : public CIdNode {
public:
    void Parse(CAttributeReader& reader) override;
    int GetType() const override { return kTypeMedia; }
    // The kind label handed to the user interface ("txt", "wav", "avi", "img").
    virtual const char* GetMediaKind() const = 0;

    // The member's JSON description: file, id, name, role, src, text.
    std::string Describe() const;

    std::string m_strSrc;
    std::string m_strText;
    std::string m_strRole;
    std::string m_strFile;
};

class CMediaTxt : public CMedia {
public:
    int GetType() const override { return kTypeMediaTxt; }
    const char* GetMediaKind() const override { return "txt"; }
};
class CMediaWav : public CMedia {
public:
    int GetType() const override { return kTypeMediaWav; }
    const char* GetMediaKind() const override { return "wav"; }
};
class CMediaAvi : public CMedia {
public:
    int GetType() const override { return kTypeMediaAvi; }
    const char* GetMediaKind() const override { return "avi"; }
};
class CMediaImg : public CMedia {
public:
    int GetType() const override { return kTypeMediaImg; }
    const char* GetMediaKind() const override { return "img"; }
};

// The cast member `id` of `document` (first cast child, looked up at any time): its whole
// description when `field` is empty, else the named field ("src", "text", "role", "name",
// "file"). Empty text for every failed lookup.
std::string GetCastInfo(CScriptNode* document, const std::string& id, const std::string& field);
