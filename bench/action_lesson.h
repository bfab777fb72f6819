// The benchmarks' lesson of many actions: `actions` actions of two acts each, every act
// with its cast entry (a text and a sound).
#pragma once

#include <string>

inline std::string ActionLesson(int actions) {
    std::string cast;
    std::string scene;
    for (int i = 0; i < actions; ++i) {
        const std::string n = std::to_string(i);
        cast += "<txt id=\"t" + n + "a\" text=\"Sentence number " + n +
                ", said once.\" role=\"teacher\"/><wav id=\"t" + n + "b\" src=\"sound/" + n +
                ".wav\" file=\"sound/" + n + ".wav\"/>";
        scene += "<action id=\"a" + n + "\"><act id=\"t" + n +
                 "a\" position=\"center\" duration=\"2000\" fontsize=\"18\" fontname=\"Sans\"/>"
                 "<act id=\"t" +
                 n + "b\" playbutton=\"yes\" loop=\"2\"/></action>";
    }
    return "<document><cast>" + cast + "</cast><scene id=\"s\">" + scene + "</scene></document>";
}
