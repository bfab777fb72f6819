// The play of a loaded document through its scene: the part of the root's work that needs
// the play nodes, kept here so that the document itself (script/model) knows none of them.
#pragma once

#include <string>

class CScriptDocument;
class CScriptNode;

// Finds the document's cast and first scene among its children and, with a scene, its
// ptgrade, into the document's pointers. The answer of the scene lookup: 0 with a scene
// and for a document without children, non-zero for children without a scene.
int FindDocumentParts(CScriptDocument& document);
// One play step through the current scene; 1 without a scene.
int PlayDocumentNext(CScriptDocument& document, CScriptNode** out);
// Restarts the action under the scene's cursor; 0 or 1.
int ReplayDocumentAction(CScriptDocument& document);
// The ptgrade value `name` ("ans", "levelcount", "grade", "index"); 0 otherwise.
int DocumentPTGrade(const CScriptDocument& document, const std::string& name);
