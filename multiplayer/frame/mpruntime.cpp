/*
 * Hands the key and the problem pointer to the platform layer unchanged.
 */
#include "mpruntime.h"

#include "localchannel.h"

namespace OrvMulti {

QString channelPath(const QString &key, QString *problem)
{
    return Platform::localChannelPath(key, problem);
}

} // namespace OrvMulti
