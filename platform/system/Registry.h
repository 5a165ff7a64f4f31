#pragma once
// The registry, kept as two REGEDIT4 text files under the root's "registry/" folder:
// HKEY_CURRENT_USER in user.reg, HKEY_LOCAL_MACHINE (and HKEY_USERS, HKEY_CURRENT_CONFIG) in
// system.reg; HKEY_CLASSES_ROOT is HKEY_LOCAL_MACHINE\Software\Classes. Key and value names
// are case-insensitive and case-preserving.
//
// Several processes share the hives: every operation reads the file (unless it has not changed
// since the last read) and every change writes a new file and renames it over the old one, all
// under a lock, so the file is always complete. A hive that cannot be parsed raises
// ERegistryException naming the file and line (from any call, OpenKey included), and is never
// written over; so does a hive that cannot be written.

#include "platform/base/Exceptions.h"

#include <cstdint>
#include <string>
#include <vector>

using HKEY = uintptr_t;
constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000u;
constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;
constexpr HKEY HKEY_USERS = 0x80000003u;
constexpr HKEY HKEY_CURRENT_CONFIG = 0x80000005u;

class ERegistryException : public Exception {
    using Exception::Exception;
};

enum TRegDataType { rdUnknown, rdString, rdExpandString, rdInteger, rdBinary };

struct TRegKeyInfo {
    int NumSubKeys = 0;
    int MaxSubKeyLen = 0;
    int NumValues = 0;
    int MaxValueLen = 0;
    int MaxDataLen = 0;
};

// A run of registry operations of this thread under one hold of the registry folder's lock,
// taken exclusively for the whole run: each operation still reads and writes the hives through
// as on its own, but the lock is taken once, and a hive file checked once inside the run is not
// looked at again (no other process can change it meanwhile). Other threads' operations wait
// for the end of the run. Nothing inside may wait for another process that uses the registry.
// Runs may nest; the outermost one holds the lock.
class TRegistryBatch {
public:
    TRegistryBatch();
    ~TRegistryBatch();
    TRegistryBatch(const TRegistryBatch&) = delete;
    TRegistryBatch& operator=(const TRegistryBatch&) = delete;
};

class TRegistry {
public:
    TRegistry() = default;
    explicit TRegistry(HKEY root) : RootKey(root) {}
    ~TRegistry() = default;

    // Changing the root closes the open key, as the class library's property does.
    HKEY RootKey = HKEY_CURRENT_USER;
    void SetRootKey(HKEY root);

    // A key that begins with "\" is taken from the root, any other from the open key (or the
    // root when none is open). False when the key does not exist and may not be created, or when
    // a name is invalid.
    bool OpenKey(const std::string& key, bool canCreate);
    bool OpenKeyReadOnly(const std::string& key);
    void CloseKey();
    bool CreateKey(const std::string& key);
    // Deletes the key with all its sub-keys; false when it does not exist.
    bool DeleteKey(const std::string& key);
    bool KeyExists(const std::string& key);
    bool HasSubKeys();
    // The path of the open key, without the root ("Software\Halvernik\Morvantis").
    std::string CurrentPath() const { return currentPath_; }
    bool GetKeyInfo(TRegKeyInfo& info);

    bool ValueExists(const std::string& name);
    bool DeleteValue(const std::string& name);
    TRegDataType GetDataType(const std::string& name);
    std::vector<std::string> GetKeyNames();
    std::vector<std::string> GetValueNames();

    // An empty name is the key's default value. A missing value reads as ""; a value of another
    // type raises ERegistryException "Invalid data type for '<name>'".
    std::string ReadString(const std::string& name);
    // ERegistryException "Failed to set data for '<name>'" when no key is open or the hive
    // cannot be written.
    void WriteString(const std::string& name, const std::string& value);
    void WriteExpandString(const std::string& name, const std::string& value);
    // A missing value raises ERegistryException "Failed to get data for '<name>'".
    int ReadInteger(const std::string& name);
    void WriteInteger(const std::string& name, int value);
    bool ReadBool(const std::string& name) { return ReadInteger(name) != 0; }
    void WriteBool(const std::string& name, bool value) { WriteInteger(name, value ? 1 : 0); }
    std::vector<uint8_t> ReadBinaryData(const std::string& name);
    void WriteBinaryData(const std::string& name, const std::vector<uint8_t>& data);

private:
    bool open(const std::string& key, bool canCreate, bool readOnly);
    std::string fullPath(const std::string& key) const;
    std::string currentPath_;
    bool open_ = false;
    bool readOnly_ = false;
};
