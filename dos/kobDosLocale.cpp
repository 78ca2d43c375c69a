// The system encoding is that of the active code page, else the one that the locale variables name, else cp437.
#include <algorithm>
#include <clocale>
#include <cstdlib>

#include "base/kobDString.h"
#include "base/kobFormat.h"
#include "base/kobPlatform.h"
#include "dos/runtime/dosEnvironment.h"
#include "encoding/kobEncoding.h"

namespace {

struct LocaleEncoding {
    std::string_view locale;
    const char* encoding;
};

// clang-format off
constexpr LocaleEncoding LocaleEncodingTable[] = {
    {"", "iso8859-1"}, {"ansi-1251", "cp1251"}, {"ansi_x3.4-1968", "iso8859-1"}, {"ascii", "ascii"}, {"big5", "big5"},
    {"cp1250", "cp1250"}, {"cp1251", "cp1251"}, {"cp1252", "cp1252"}, {"cp1253", "cp1253"}, {"cp1254", "cp1254"},
    {"cp1255", "cp1255"}, {"cp1256", "cp1256"}, {"cp1257", "cp1257"}, {"cp1258", "cp1258"}, {"cp437", "cp437"},
    {"cp737", "cp737"}, {"cp775", "cp775"}, {"cp850", "cp850"}, {"cp852", "cp852"}, {"cp855", "cp855"},
    {"cp857", "cp857"}, {"cp860", "cp860"}, {"cp861", "cp861"}, {"cp862", "cp862"}, {"cp863", "cp863"},
    {"cp864", "cp864"}, {"cp865", "cp865"}, {"cp866", "cp866"}, {"cp869", "cp869"}, {"cp874", "cp874"},
    {"cp932", "cp932"}, {"cp936", "cp936"}, {"cp949", "cp949"}, {"cp950", "cp950"}, {"dingbats", "dingbats"},
    {"ebcdic", "ebcdic"}, {"euc-cn", "euc-cn"}, {"euc-jp", "euc-jp"}, {"euc-kr", "euc-kr"}, {"eucjp", "euc-jp"},
    {"euckr", "euc-kr"}, {"euctw", "euc-cn"}, {"gb12345", "gb12345"}, {"gb1988", "gb1988"}, {"gb2312", "gb2312"},
    {"gb2312-1980", "gb2312"}, {"gb2312-raw", "gb2312-raw"}, {"greek8", "cp869"}, {"ibm1250", "cp1250"},
    {"ibm1251", "cp1251"}, {"ibm1252", "cp1252"}, {"ibm1253", "cp1253"}, {"ibm1254", "cp1254"}, {"ibm1255", "cp1255"},
    {"ibm1256", "cp1256"}, {"ibm1257", "cp1257"}, {"ibm1258", "cp1258"}, {"ibm437", "cp437"}, {"ibm737", "cp737"},
    {"ibm775", "cp775"}, {"ibm850", "cp850"}, {"ibm852", "cp852"}, {"ibm855", "cp855"}, {"ibm857", "cp857"},
    {"ibm860", "cp860"}, {"ibm861", "cp861"}, {"ibm862", "cp862"}, {"ibm863", "cp863"}, {"ibm864", "cp864"},
    {"ibm865", "cp865"}, {"ibm866", "cp866"}, {"ibm869", "cp869"}, {"ibm874", "cp874"}, {"ibm932", "cp932"},
    {"ibm936", "cp936"}, {"ibm949", "cp949"}, {"ibm950", "cp950"}, {"iso-2022", "iso2022"},
    {"iso-2022-jp", "iso2022-jp"}, {"iso-2022-kr", "iso2022-kr"}, {"iso-8859-1", "iso8859-1"},
    {"iso-8859-10", "iso8859-10"}, {"iso-8859-13", "iso8859-13"}, {"iso-8859-14", "iso8859-14"},
    {"iso-8859-15", "iso8859-15"}, {"iso-8859-16", "iso8859-16"}, {"iso-8859-2", "iso8859-2"},
    {"iso-8859-3", "iso8859-3"}, {"iso-8859-4", "iso8859-4"}, {"iso-8859-5", "iso8859-5"}, {"iso-8859-6", "iso8859-6"},
    {"iso-8859-7", "iso8859-7"}, {"iso-8859-8", "iso8859-8"}, {"iso-8859-9", "iso8859-9"}, {"iso2022", "iso2022"},
    {"iso2022-jp", "iso2022-jp"}, {"iso2022-kr", "iso2022-kr"}, {"iso8859-1", "iso8859-1"},
    {"iso8859-10", "iso8859-10"}, {"iso8859-13", "iso8859-13"}, {"iso8859-14", "iso8859-14"},
    {"iso8859-15", "iso8859-15"}, {"iso8859-16", "iso8859-16"}, {"iso8859-2", "iso8859-2"}, {"iso8859-3", "iso8859-3"},
    {"iso8859-4", "iso8859-4"}, {"iso8859-5", "iso8859-5"}, {"iso8859-6", "iso8859-6"}, {"iso8859-7", "iso8859-7"},
    {"iso8859-8", "iso8859-8"}, {"iso8859-9", "iso8859-9"}, {"iso88591", "iso8859-1"}, {"iso885915", "iso8859-15"},
    {"iso88592", "iso8859-2"}, {"iso88595", "iso8859-5"}, {"iso88596", "iso8859-6"}, {"iso88597", "iso8859-7"},
    {"iso88598", "iso8859-8"}, {"iso88599", "iso8859-9"}, {"ja", "euc-jp"}, {"ja_jp", "euc-jp"},
    {"ja_jp.euc", "euc-jp"}, {"ja_jp.eucjp", "euc-jp"}, {"ja_jp.jis", "iso2022-jp"}, {"ja_jp.mscode", "shiftjis"},
    {"ja_jp.sjis", "shiftjis"}, {"ja_jp.ujis", "euc-jp"}, {"japan", "euc-jp"}, {"japanese", "euc-jp"},
    {"japanese-sjis", "shiftjis"}, {"japanese-ujis", "euc-jp"}, {"japanese.euc", "euc-jp"},
    {"japanese.sjis", "shiftjis"}, {"jis0201", "jis0201"}, {"jis0208", "jis0208"}, {"jis0212", "jis0212"},
    {"jp_jp", "shiftjis"}, {"ko", "euc-kr"}, {"ko_kr", "euc-kr"}, {"ko_kr.euc", "euc-kr"}, {"ko_kw.euckw", "euc-kr"},
    {"koi8-r", "koi8-r"}, {"koi8-u", "koi8-u"}, {"korean", "euc-kr"}, {"ksc5601", "ksc5601"},
    {"maccenteuro", "macCentEuro"}, {"maccroatian", "macCroatian"}, {"maccyrillic", "macCyrillic"},
    {"macdingbats", "macDingbats"}, {"macgreek", "macGreek"}, {"maciceland", "macIceland"}, {"macjapan", "macJapan"},
    {"macroman", "macRoman"}, {"macromania", "macRomania"}, {"macthai", "macThai"}, {"macturkish", "macTurkish"},
    {"macukraine", "macUkraine"}, {"roman8", "iso8859-1"}, {"ru", "iso8859-5"}, {"ru_ru", "iso8859-5"},
    {"ru_su", "iso8859-5"}, {"shiftjis", "shiftjis"}, {"sjis", "shiftjis"}, {"symbol", "symbol"},
    {"tis-620", "tis-620"}, {"tis620", "tis-620"}, {"turkish8", "cp857"}, {"utf8", "utf-8"}, {"zh", "cp936"},
    {"zh_cn.gb2312", "euc-cn"}, {"zh_cn.gbk", "euc-cn"}, {"zh_cz.gb2312", "euc-cn"}, {"zh_tw", "euc-tw"},
    {"zh_tw.big5", "big5"},
};
// clang-format on
static_assert(std::is_sorted(std::begin(LocaleEncodingTable), std::end(LocaleEncodingTable),
                             [](const LocaleEncoding& a, const LocaleEncoding& b) { return a.locale < b.locale; }));

// The encoding that a locale's name in lower case stands for, or null.
const char* LookupLocaleEncoding(std::string_view locale) {
    const LocaleEncoding* row =
        std::partition_point(std::begin(LocaleEncodingTable), std::end(LocaleEncodingTable),
                             [&](const LocaleEncoding& other) { return other.locale < locale; });
    return row != std::end(LocaleEncodingTable) && row->locale == locale ? row->encoding : nullptr;
}

// "cp" and the number of the active code page.
std::string CodePageEncodingName() { return StrFormat("cp%d", kDosCodePage); }

// The name of the encoding that a locale or encoding name stands for; empty when there is none.
std::string Resolve(std::string name) {
    name.resize(static_cast<size_t>(Kob_UtfToLower(name.data())));
    if (const char* encoding = LookupLocaleEncoding(name)) return encoding;
    return GetEncoding(nullptr, name.c_str()) ? name : "";
}

std::string FromLocaleVariables() {
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        std::string locale(Text(std::getenv(variable)));
        if (locale.empty()) continue;
        std::string name = Resolve(locale);
        size_t dot = locale.find('.');
        return name.empty() && dot < locale.size() - 1 ? Resolve(locale.substr(dot + 1)) : name;
    }
    return "";
}

}  // namespace

const char* Kob_GetEncodingNameFromEnvironment(Kob_DString* ds) {
    std::string name = std::setlocale(LC_CTYPE, "") ? Resolve(CodePageEncodingName()) : "";
    if (name.empty()) name = FromLocaleVariables();
    Kob_DStringInit(ds);
    return Kob_DStringAppend(ds, name.empty() ? "cp437" : name.c_str(), -1);
}

void KobpSetInitialEncodings() {
    DString name;
    Kob_SetSystemEncoding(nullptr, Kob_GetEncodingNameFromEnvironment(name));
}
