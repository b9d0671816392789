// The system's error numbers in the user's words: the one place where an
// errno becomes text, for every message the engine, the editor and the tools
// show. The system's own texts are English (and its locale may not be
// Russian), so none of them reaches the user.
#include <cerrno>
#include <string>

#include "engine/fileio.h"

namespace dbf::fileio {

// Turns an errno value into a short Russian phrase by a single switch, with one case label per
// value; the result is a fresh string, so callers may append it to their own message text.
// Duplicate case values do not compile, so a name that is an alias of one already listed
// (EWOULDBLOCK for EAGAIN, EDEADLOCK for EDEADLK or ENOTSUP for EOPNOTSUPP on Linux) must not get
// a case of its own here.
std::string systemText(int err) {
  switch (err) {
    // Files, folders and disks: what a user of tables meets.
    case EACCES:
    // EACCES falls through to this label, so a refused permission and a refused operation read the
    // same; to tell them apart, give EACCES its own return.
    case EPERM: return "нет прав доступа";
    case ENOENT: return "файл или папка не найдены";
    case EIO: return "ошибка ввода-вывода";
    case ENXIO: return "нет такого устройства или адреса";
    case EBADF: return "неверный дескриптор файла";
    // On Linux EAGAIN and EWOULDBLOCK share a value, so this one case also covers a non-blocking
    // call that would have had to wait.
    case EAGAIN: return "ресурс временно недоступен";
    case ENOMEM: return "не хватает памяти";
    case EFAULT: return "неверный адрес";
    case ENOTBLK: return "нужно блочное устройство";
    case EBUSY: return "устройство или ресурс занят";
    case EEXIST: return "файл уже существует";
    case EXDEV: return "файлы на разных дисках";
    case ENODEV: return "нет такого устройства";
    case ENOTDIR: return "в пути есть файл там, где должна быть папка";
    case EISDIR: return "это папка, а не файл";
    // A catch-all the system returns for many unrelated bad arguments; the phrase stays generic
    // because it cannot say which argument was wrong.
    case EINVAL: return "недопустимый аргумент";
    case ENFILE: return "в системе открыто слишком много файлов";
    case EMFILE: return "открыто слишком много файлов";
    case ENOTTY: return "устройство не поддерживает эту операцию";
    case ETXTBSY: return "файл занят: он выполняется";
    case EFBIG: return "файл слишком велик";
    case ENOSPC: return "нет места на диске";
    case ESPIPE: return "позиционирование в этом файле невозможно";
    case EROFS: return "диск доступен только для чтения";
    case EMLINK: return "слишком много ссылок на файл";
    case EPIPE: return "канал закрыт";
    case ENAMETOOLONG: return "слишком длинное имя файла";
    case ENOLCK: return "нет свободных блокировок";
    case ENOSYS: return "функция не реализована";
    case ENOTEMPTY: return "папка не пуста";
    case ELOOP: return "слишком много уровней символических ссылок";
    case EOVERFLOW: return "значение слишком велико для этого типа данных";
    // The phrase speaks of a name, which fits errno coming from path handling; EILSEQ from any
    // other source is shown with the same words.
    case EILSEQ: return "недопустимая последовательность байтов в имени";
    case EOPNOTSUPP: return "операция не поддерживается";
    // Adds a hint about network drives in parentheses, since a handle going stale is otherwise
    // meaningless to a user of tables.
    case ESTALE: return "устаревший дескриптор файла (файл на сетевом диске удалён или изменён)";
    case EUCLEAN: return "файловую систему нужно проверить";
    case EREMOTEIO: return "ошибка ввода-вывода на удалённом устройстве";
    case EDQUOT: return "превышена дисковая квота";
    case ENOMEDIUM: return "носитель не вставлен";
    case EMEDIUMTYPE: return "неподходящий тип носителя";
    case ECANCELED: return "операция отменена";
    // Ends the group of file and disk errors; the groups below cover processes, streams,
    // libraries, networks and keys, which the engine rarely meets.
    case EDEADLK: return "взаимная блокировка ресурсов";
    // Processes, signals and arithmetic.
    case ESRCH: return "нет такого процесса";
    case EINTR: return "системный вызов прерван";
    case E2BIG: return "слишком длинный список аргументов";
    case ENOEXEC: return "неверный формат исполняемого файла";
    case ECHILD: return "нет дочерних процессов";
    case EDOM: return "аргумент вне области определения";
    case ERANGE: return "результат вне допустимого диапазона";
    // Several names here and below (ERESTART, ERFKILL, EHWPOISON, the stream and XENIX codes) are
    // Linux-specific, so the file builds only where the system headers define every one of them.
    case ERESTART: return "системный вызов нужно повторить";
    case EUSERS: return "слишком много пользователей";
    case EOWNERDEAD: return "владелец блокировки завершился";
    case ENOTRECOVERABLE: return "состояние невосстановимо";
    case ERFKILL: return "операция невозможна: радиомодуль отключён";
    case EHWPOISON: return "аппаратная ошибка памяти";
    // Interprocess communication and streams.
    case ENOMSG: return "нет сообщения нужного типа";
    case EIDRM: return "идентификатор удалён";
    case ECHRNG: return "номер канала вне диапазона";
    // The STREAMS-era link and level codes keep literal renderings of the system's own terms,
    // since no user-facing meaning exists for them.
    case EL2NSYNC: return "уровень 2 не синхронизирован";
    case EL3HLT: return "уровень 3 остановлен";
    case EL3RST: return "уровень 3 сброшен";
    case ELNRNG: return "номер связи вне диапазона";
    case EUNATCH: return "драйвер протокола не подключён";
    case ENOCSI: return "нет структуры CSI";
    case EL2HLT: return "уровень 2 остановлен";
    case EBADE: return "неверный обмен";
    case EBADR: return "неверный дескриптор запроса";
    case EXFULL: return "обмен переполнен";
    case ENOANO: return "нет анода";
    case EBADRQC: return "неверный код запроса";
    case EBADSLT: return "неверный слот";
    case EBFONT: return "неверный формат файла шрифта";
    case ENOSTR: return "устройство не является потоком";
    case ENODATA: return "нет данных";
    case ETIME: return "время ожидания истекло";
    case ENOSR: return "не хватает ресурсов потоков";
    case ESTRPIPE: return "ошибка канала потоков";
    case EBADMSG: return "повреждённое сообщение";
    case EBADFD: return "дескриптор файла в неверном состоянии";
    // Shared libraries.
    case ELIBACC: return "нет доступа к нужной разделяемой библиотеке";
    case ELIBBAD: return "разделяемая библиотека повреждена";
    // The section name and the a.out format are kept verbatim, because they name a file format
    // rather than something to translate.
    case ELIBSCN: return "раздел .lib в a.out повреждён";
    case ELIBMAX: return "слишком много разделяемых библиотек";
    case ELIBEXEC: return "разделяемую библиотеку нельзя запустить";
    // Networks and network drives.
    case ENONET: return "компьютер не в сети";
    case ENOPKG: return "пакет не установлен";
    case EREMOTE: return "объект находится на удалённом компьютере";
    case ENOLINK: return "связь разорвана";
    case EADV: return "ошибка объявления";
    case ESRMNT: return "ошибка srmount";
    case ECOMM: return "ошибка связи при отправке";
    case EPROTO: return "ошибка протокола";
    case EMULTIHOP: return "попытка многошагового соединения";
    case EDOTDOT: return "ошибка RFS";
    case ENOTUNIQ: return "имя в сети не уникально";
    case EREMCHG: return "удалённый адрес изменился";
    case ENOTSOCK: return "это не сокет";
    case EDESTADDRREQ: return "нужен адрес назначения";
    case EMSGSIZE: return "слишком длинное сообщение";
    case EPROTOTYPE: return "неподходящий тип протокола для сокета";
    case ENOPROTOOPT: return "протокол недоступен";
    case EPROTONOSUPPORT: return "протокол не поддерживается";
    case ESOCKTNOSUPPORT: return "тип сокета не поддерживается";
    case EPFNOSUPPORT: return "семейство протоколов не поддерживается";
    case EAFNOSUPPORT: return "семейство адресов не поддерживается протоколом";
    case EADDRINUSE: return "адрес уже используется";
    case EADDRNOTAVAIL: return "адрес недоступен";
    case ENETDOWN: return "сеть не работает";
    case ENETUNREACH: return "сеть недоступна";
    case ENETRESET: return "сеть сбросила соединение";
    case ECONNABORTED: return "соединение прервано";
    case ECONNRESET: return "соединение сброшено другой стороной";
    case ENOBUFS: return "не хватает места в буферах";
    case EISCONN: return "соединение уже установлено";
    case ENOTCONN: return "соединение не установлено";
    case ESHUTDOWN: return "передача после закрытия соединения невозможна";
    case ETOOMANYREFS: return "слишком много ссылок";
    case ETIMEDOUT: return "время ожидания соединения истекло";
    case ECONNREFUSED: return "в соединении отказано";
    case EHOSTDOWN: return "компьютер выключен";
    case EHOSTUNREACH: return "компьютер недоступен";
    case EALREADY: return "операция уже выполняется";
    case EINPROGRESS: return "операция выполняется";
    // The XENIX codes come last among the network group, although they concern named files and
    // semaphores rather than networking.
    case ENOTNAM: return "это не именованный файл XENIX";
    case ENAVAIL: return "семафоры XENIX недоступны";
    case EISNAM: return "это именованный файл";
    // Keys.
    case ENOKEY: return "нужный ключ недоступен";
    case EKEYEXPIRED: return "срок действия ключа истёк";
    case EKEYREVOKED: return "ключ отозван";
    case EKEYREJECTED: return "ключ отвергнут";
    // Any value not listed, including 0 and negative numbers, lands here with its number kept, so
    // err 9999 yields the phrase followed by "(код 9999)" and the caller can still look it up.
    default: return "неизвестная системная ошибка (код " + std::to_string(err) + ")";
  }
}

}  // namespace dbf::fileio
