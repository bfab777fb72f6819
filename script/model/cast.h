// The cast: the lesson's catalogue of media members, and the member descriptions the user
// interface asks for.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

#include "script_node.h"

class CMedia;
class CScriptDocument;

// "cast": holds media members (txt, wav, avi, img); other children are passed over.
class CCast : public CScriptNode {
public:
    int GetType() const override { return kTypeCast; }
    // The first media child whose id equals `id` exactly; null when none.
    virtual CMedia* FindMember(std::string_view id);

private:
    // Members are looked up at every play step: an index by id, keeping the first member of
    // each id, extended over the children appended since the last lookup (the cast still
    // grows while later elements of the script are parsed).
    std::unordered_map<std::string_view, CMedia*> m_index;
    size_t m_nIndexed = 0;  // children covered by m_index
};

// True for the types of the four member classes (txt, wav, avi, img), the nodes that are
// CMedia (no element makes a plain CMedia, of type kTypeMedia).
bool IsMediaType(int type);

// A cast member: id, src, text, role and file attributes.
class CMedia : public CIdNode {
public:
    void Parse(CAttributeReader& reader) override;
    int GetType() const override { return kTypeMedia; }
    // The kind label handed to the user interface ("txt", "wav", "avi", "img").
    virtual const char* GetMediaKind() const = 0;

    // Replaces `out` with the member's JSON description: file, id, name, role, src, text.
    void Describe(std::string& out) const;

    CText m_strSrc;
    CText m_strText;
    CText m_strRole;
    CText m_strFile;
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

// The member `id` of the first cast child of `document`; null when there is none.
CMedia* FindCastMember(CScriptNode* document, std::string_view id);

// Looks up the cast member of every id node of a loaded tree once, for the play steps,
// and marks the document so.
void ResolveCastMembers(CScriptDocument* document);

// The cast member `id` of `document` (first cast child, looked up at any time): its whole
// description when `field` is empty, else the named field ("src", "text", "role", "name",
// "file"). Empty text for every failed lookup.
std::string GetCastInfo(CScriptNode* document, const std::string& id, const std::string& field);
