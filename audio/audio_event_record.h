// One audio event as the library reported it, and lists of them: allocated on the
// library's thread, freed on the loop thread after it has been handled.
#pragma once

#include <stdint.h>

// The payload copy follows the fields in the same block.
struct AudioEventRecord {
    AudioEventRecord* pNext;  // the link of the list or queue holding it
    uint32_t hAudioOut;
    int32_t nEvent;
    int32_t nDataLen;
    const uint8_t* pData;  // the payload copy; null when nDataLen <= 0
};

// Null when the block cannot be allocated.
AudioEventRecord* NewAudioEventRecord(uint32_t hAudioOut, int32_t nEvent, const void* data,
                                      int32_t nDataLen);
void FreeAudioEventRecord(AudioEventRecord* pRecord);
// Frees every record of a list linked through pNext.
void FreeRecords(AudioEventRecord* pRecord);

// A list of records linked through pNext, oldest first.
struct CRecordList {
    AudioEventRecord* pHead = nullptr;
    AudioEventRecord** ppTail = &pHead;

    void Append(AudioEventRecord* pRecord);
    AudioEventRecord* TakeAll();
    bool IsEmpty() const { return pHead == nullptr; }
};
