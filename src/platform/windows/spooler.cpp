#include <windows.h>
#include <winspool.h>

#include <optional>

#include "platform/platform.h"
#include "platform/windows/wide.h"

namespace platform {

namespace {

std::optional<std::wstring> default_printer()
{
    DWORD size = 0;
    GetDefaultPrinterW(nullptr, &size);
    if (size == 0)
        return std::nullopt;
    std::wstring name(size, L'\0');
    if (!GetDefaultPrinterW(name.data(), &size))
        return std::nullopt;
    name.resize(size > 0 ? size - 1 : 0);  // The size counts the terminating null.
    return name;
}

/// Writes one raw document to the opened printer; the error text of the first failing step, nothing on success.
std::optional<std::string> write_document(HANDLE printer, std::string_view bytes)
{
    wchar_t document_name[] = L"ORVA ticket";
    wchar_t datatype[] = L"RAW";
    DOC_INFO_1W document{document_name, nullptr, datatype};
    if (StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&document)) == 0)
        return win32::error_text(GetLastError());
    std::optional<std::string> failure;
    if (!StartPagePrinter(printer)) {
        failure = win32::error_text(GetLastError());
    } else {
        DWORD written = 0;
        if (!WritePrinter(printer, const_cast<char*>(bytes.data()), static_cast<DWORD>(bytes.size()), &written))
            failure = win32::error_text(GetLastError());
        else if (written != bytes.size())
            failure = "écriture incomplète (" + std::to_string(written) + " octets sur " +
                std::to_string(bytes.size()) + ")";
        EndPagePrinter(printer);
    }
    // Once started, the document is always ended, also after a failure, so the queue does not keep a stuck job.
    EndDocPrinter(printer);
    return failure;
}

core::Outcome<> print_failure(const std::string& text)
{
    return core::refuse("Erreur impression Windows : " + text);
}

} // namespace

core::Outcome<> print_raw(const std::string& printer_name, std::string_view bytes)
{
    std::wstring queue = win32::widen(printer_name);
    if (queue.empty()) {
        const std::optional<std::wstring> found = default_printer();
        if (!found)
            return core::refuse("Aucune imprimante par défaut configurée.");
        queue = *found;
    }
    HANDLE printer = nullptr;
    if (!OpenPrinterW(queue.data(), &printer, nullptr))
        return print_failure(win32::error_text(GetLastError()));
    const std::optional<std::string> failure = write_document(printer, bytes);
    ClosePrinter(printer);
    if (failure)
        return print_failure(*failure);
    return core::accept("Imprimé sur '" + win32::narrow(queue) + "'");
}

} // namespace platform
