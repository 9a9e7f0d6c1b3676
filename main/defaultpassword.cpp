#include "main/defaultpassword.h"

namespace vorlui {

QString defaultPassword() {
    return qEnvironmentVariable("VORL_DEFAULT_PASSWORD");
}

}  // namespace vorlui
