#pragma once
// The class library's string list: an ordered list of strings, optionally sorted, with
// "name=value" access and text / comma text forms.

#include <string>
#include <vector>

enum TDuplicates { dupIgnore, dupAccept, dupError };

class TStringList {
public:
    TStringList() = default;

    int Count() const { return int(items_.size()); }
    const std::string& operator[](int index) const; // EListError "List index out of bounds (n)"
    const std::string& Strings(int index) const { return (*this)[index]; }
    void SetString(int index, const std::string& s);

    // Sorted lists insert in order; Duplicates decides about equal strings (dupError raises
    // EListError "String list does not allow duplicates").
    int Add(const std::string& s);
    void Insert(int index, const std::string& s); // EListError on a sorted list
    void Delete(int index);
    void Clear() { items_.clear(); }
    void Exchange(int a, int b);
    void AddStrings(const TStringList& other);
    // Without regard to case unless CaseSensitive.
    int IndexOf(const std::string& s) const;
    // Binary search in a sorted list: true when found; index is where it is or would be.
    bool Find(const std::string& s, int& index) const;
    void Sort();

    bool Sorted() const { return sorted_; }
    void SetSorted(bool value);
    bool CaseSensitive = false;
    TDuplicates Duplicates = dupIgnore;

    // "name=value" lines.
    std::string Names(int index) const;
    std::string ValueFromIndex(int index) const;
    int IndexOfName(const std::string& name) const;
    std::string Values(const std::string& name) const;
    // An empty value deletes the line, as the class library does.
    void SetValue(const std::string& name, const std::string& value);

    // Lines joined with LineBreak after each; setting splits at CR LF, LF or CR.
    std::string Text() const;
    void SetText(const std::string& text);
    std::string LineBreak = "\r\n";
    // Strings separated by ","; those with blanks, commas or quotes in "..." with "" for a quote.
    std::string CommaText() const;
    void SetCommaText(const std::string& text);

    // EFOpenError / EFCreateError as the file stream.
    void LoadFromFile(const std::string& fileName);
    void SaveToFile(const std::string& fileName) const;

    const std::vector<std::string>& Items() const { return items_; }
    std::vector<std::string>::const_iterator begin() const { return items_.begin(); }
    std::vector<std::string>::const_iterator end() const { return items_.end(); }

private:
    int compare(const std::string& a, const std::string& b) const;
    std::vector<std::string> items_;
    bool sorted_ = false;
};
