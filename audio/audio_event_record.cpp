// Event records and their lists.
#include "audio_event_record.h"

#include <cstdlib>
#include <cstring>
#include <new>

// Builds, frees and chains event records. Each record shares one malloc block with a copy of its
// payload, so it outlives the library's buffer and a single free releases both. Lists link records
// through pNext, which means a record can be in one list at a time.
AudioEventRecord* NewAudioEventRecord(uint32_t hAudioOut, int32_t nEvent, const void* data,
                                      int32_t nDataLen) {
    const size_t payload = nDataLen > 0 ? static_cast<size_t>(nDataLen) : 0;
    void* block = std::malloc(sizeof(AudioEventRecord) + payload);
    if (block == nullptr)
        return nullptr;
    AudioEventRecord* record = new (block) AudioEventRecord();
    record->pNext = nullptr;
    record->hAudioOut = hAudioOut;
    record->nEvent = nEvent;
    record->nDataLen = nDataLen;
    record->pData = nullptr;
    if (payload > 0) {
        uint8_t* copy = static_cast<uint8_t*>(block) + sizeof(AudioEventRecord);
        std::memcpy(copy, data, payload);
        record->pData = copy;
    }
    return record;
}

void FreeAudioEventRecord(AudioEventRecord* pRecord) {
    std::free(pRecord);
}

void FreeRecords(AudioEventRecord* pRecord) {
    while (pRecord != nullptr) {
        // Read before the free, which takes the link with it.
        AudioEventRecord* next = pRecord->pNext;
        FreeAudioEventRecord(pRecord);
        pRecord = next;
    }
}

void CRecordList::Append(AudioEventRecord* pRecord) {
    pRecord->pNext = nullptr;
    *ppTail = pRecord;
    // ppTail addresses the slot the next record goes into: pHead while the list is empty,
    // otherwise the last record's pNext.
    ppTail = &pRecord->pNext;
}

AudioEventRecord* CRecordList::TakeAll() {
    AudioEventRecord* head = pHead;
    pHead = nullptr;
    // Without this reset the next Append would write into a record already handed to the caller.
    ppTail = &pHead;
    return head;
}
