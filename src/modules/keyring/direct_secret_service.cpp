#include "modules/keyring/direct_secret_service.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QMap>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include <gmp.h>
#include <nettle/aes.h>
#include <nettle/cbc.h>

namespace corvanell {
namespace {

const QString kBusName = QStringLiteral("org.freedesktop.secrets");
const QString kServicePath = QStringLiteral("/org/freedesktop/secrets");
const QString kServiceInterface = QStringLiteral("org.freedesktop.Secret.Service");
const QString kSessionInterface = QStringLiteral("org.freedesktop.Secret.Session");
const QString kItemInterface = QStringLiteral("org.freedesktop.Secret.Item");
const QString kCollectionInterface = QStringLiteral("org.freedesktop.Secret.Collection");
const QString kPromptInterface = QStringLiteral("org.freedesktop.Secret.Prompt");
// Where libsecret, and so qtkeychain, stores a new item.
const QString kDefaultCollection = QStringLiteral("/org/freedesktop/secrets/aliases/default");
const QString kLabelProperty = QStringLiteral("org.freedesktop.Secret.Item.Label");
const QString kAttributesProperty = QStringLiteral("org.freedesktop.Secret.Item.Attributes");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kAlgorithm = QStringLiteral("dh-ietf1024-sha256-aes128-cbc-pkcs7");
// What qtkeychain records of an item it wrote: the service as "server", the
// key as "user", and "plaintext" for a text secret (binary data is
// "base64", left to qtkeychain).
const QString kServiceAttribute = QStringLiteral("server");
const QString kKeyAttribute = QStringLiteral("user");
const QString kTypeAttribute = QStringLiteral("type");
const QString kPlainTextType = QStringLiteral("plaintext");
// The attribute libsecret adds to name the schema, qtkeychain's here.
const QString kSchemaAttribute = QStringLiteral("xdg:schema");
const QString kQtKeychainSchema = QStringLiteral("org.qt.keychain");
const QString kTextContentType = QStringLiteral("text/plain");

constexpr int kPrimeBytes = 128;     // the 1024-bit group
constexpr int kExponentBytes = 32;   // this side's secret exponent, 256 bits
constexpr int kAesKeyBytes = 16;
constexpr int kAesBlockBytes = 16;
constexpr int kCallTimeoutMs = 10'000;

using Attributes = QMap<QString, QString>;

// A secret as the service takes it: (session, parameters, value, content type).
struct SecretStruct {
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};

QDBusArgument &operator<<(QDBusArgument &argument, const SecretStruct &secret) {
    argument.beginStructure();
    argument << secret.session << secret.parameters << secret.value << secret.contentType;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, SecretStruct &secret) {
    argument.beginStructure();
    argument >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
    argument.endStructure();
    return argument;
}

// Overwrites memory that held key material; the compiler keeps the writes.
void wipeMemory(void *data, size_t size) {
    if (size) explicit_bzero(data, size);
}

// Bytes that held key material are overwritten before they go.
class SecretBytes {
public:
    explicit SecretBytes(qsizetype size = 0) : m_bytes(size, '\0') {}
    SecretBytes(const SecretBytes &) = delete;
    SecretBytes &operator=(const SecretBytes &) = delete;
    ~SecretBytes() { wipe(m_bytes); }
    static void wipe(QByteArray &bytes) {
        if (!bytes.isEmpty()) wipeMemory(bytes.data(), size_t(bytes.size()));
    }
    QByteArray &bytes() { return m_bytes; }
    unsigned char *data() { return reinterpret_cast<unsigned char *>(m_bytes.data()); }

private:
    QByteArray m_bytes;
};

// A GMP integer, cleared before it goes when it held a secret.
class Integer {
public:
    Integer() { mpz_init(m_value); }
    Integer(const Integer &) = delete;
    Integer &operator=(const Integer &) = delete;
    ~Integer() {
        // Overwrite the limbs in use (the rest never held this value).
        const size_t limbs = mpz_size(m_value);
        if (limbs) wipeMemory(mpz_limbs_modify(m_value, mp_size_t(limbs)), limbs * sizeof(mp_limb_t));
        mpz_clear(m_value);
    }
    mpz_ptr get() { return m_value; }
    mpz_srcptr get() const { return m_value; }
    void setBytes(const unsigned char *bytes, size_t size) { mpz_import(m_value, size, 1, 1, 1, 0, bytes); }
    // Big-endian, left-padded with zeros to `size` bytes; false when longer.
    bool toBytes(unsigned char *out, size_t size) const {
        const size_t needed = (mpz_sizeinbase(m_value, 2) + 7) / 8;
        if (mpz_sgn(m_value) == 0) {
            std::fill(out, out + size, 0);
            return true;
        }
        if (needed > size) return false;
        std::fill(out, out + (size - needed), 0);
        size_t written = 0;
        mpz_export(out + (size - needed), &written, 1, 1, 1, 0, m_value);
        return written == needed;
    }

private:
    mpz_t m_value;
};

// The Second Oakley Group's prime (1024 bits), generator 2.
constexpr const char *kOakleyGroup2Prime =
    "FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74020BBEA63B139B22514A08798E3404DD"
    "EF9519B3CD3A431B302B0A6DF25F14374FE1356D6D51C245E485B576625E7EC6F44C42E9A637ED6B0BFF5CB6F406B7ED"
    "EE386BFB5A899FA5AE9F24117C4B1FE649286651ECE65381FFFFFFFFFFFFFFFF";

// The key exchange of the service's encrypted transfer.
class KeyExchange {
public:
    bool start() {
        if (mpz_set_str(m_prime.get(), kOakleyGroup2Prime, 16) != 0) return false;
        SecretBytes exponent(kExponentBytes);
        QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(exponent.data()),
                                             reinterpret_cast<quint32 *>(exponent.data() + kExponentBytes));
        m_exponent.setBytes(exponent.data(), kExponentBytes);
        if (mpz_sgn(m_exponent.get()) == 0) return false;
        Integer generator;
        mpz_set_ui(generator.get(), 2);
        // The exponent is secret: the constant-time power.
        mpz_powm_sec(m_public.get(), generator.get(), m_exponent.get(), m_prime.get());
        return true;
    }

    QByteArray publicValue() const {
        QByteArray bytes(kPrimeBytes, '\0');
        if (!m_public.toBytes(reinterpret_cast<unsigned char *>(bytes.data()), kPrimeBytes)) return {};
        return bytes;
    }

    // The AES key from the service's public value: HKDF-SHA-256 of the
    // shared value (the prime's length, big-endian), no salt, no info.
    bool deriveKey(const QByteArray &servicePublic, SecretBytes &key) {
        if (servicePublic.isEmpty() || servicePublic.size() > kPrimeBytes) return false;
        Integer theirs;
        theirs.setBytes(reinterpret_cast<const unsigned char *>(servicePublic.constData()), size_t(servicePublic.size()));
        Integer limit;
        mpz_sub_ui(limit.get(), m_prime.get(), 1);
        // 1 < value < prime - 1: anything else gives a shared value an
        // onlooker knows.
        if (mpz_cmp_ui(theirs.get(), 1) <= 0 || mpz_cmp(theirs.get(), limit.get()) >= 0) return false;
        Integer shared;
        mpz_powm_sec(shared.get(), theirs.get(), m_exponent.get(), m_prime.get());
        SecretBytes sharedBytes(kPrimeBytes);
        if (!shared.toBytes(sharedBytes.data(), kPrimeBytes)) return false;
        // Extract with a salt of zeros, then one round of expand.
        QByteArray prk =
            QMessageAuthenticationCode::hash(sharedBytes.bytes(), QByteArray(32, '\0'), QCryptographicHash::Sha256);
        QByteArray okm = QMessageAuthenticationCode::hash(QByteArray(1, '\x01'), prk, QCryptographicHash::Sha256);
        key.bytes() = okm.left(kAesKeyBytes);
        SecretBytes::wipe(prk);
        SecretBytes::wipe(okm);
        return true;
    }

private:
    Integer m_prime;
    Integer m_exponent;
    Integer m_public;
};

// AES-128-CBC with PKCS#7 padding; false when the padding does not check out.
bool decrypt(SecretBytes &key, const QByteArray &iv, const QByteArray &cipherText, SecretBytes &plain) {
    if (key.bytes().size() != kAesKeyBytes || iv.size() != kAesBlockBytes || cipherText.isEmpty() ||
        cipherText.size() % kAesBlockBytes != 0)
        return false;
    struct aes128_ctx context;
    aes128_set_decrypt_key(&context, key.data());
    QByteArray chain = iv;  // cbc_decrypt moves the chaining block along
    plain.bytes().resize(cipherText.size());
    cbc_decrypt(&context, reinterpret_cast<nettle_cipher_func *>(aes128_decrypt), kAesBlockBytes,
                reinterpret_cast<uint8_t *>(chain.data()), size_t(cipherText.size()), plain.data(),
                reinterpret_cast<const uint8_t *>(cipherText.constData()));
    wipeMemory(&context, sizeof context);
    const int pad = plain.data()[plain.bytes().size() - 1];
    if (pad < 1 || pad > kAesBlockBytes) return false;
    for (qsizetype i = plain.bytes().size() - pad; i < plain.bytes().size(); ++i)
        if (plain.data()[i] != pad) return false;
    plain.bytes().truncate(plain.bytes().size() - pad);
    return true;
}

// AES-128-CBC with PKCS#7 padding under a fresh random IV: (IV, ciphertext).
std::pair<QByteArray, QByteArray> encrypt(SecretBytes &key, const QByteArray &plain) {
    QByteArray iv(kAesBlockBytes, '\0');
    QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(iv.data()),
                                         reinterpret_cast<quint32 *>(iv.data() + kAesBlockBytes));
    const int pad = kAesBlockBytes - int(plain.size() % kAesBlockBytes);
    SecretBytes padded(plain.size() + pad);
    std::copy(plain.begin(), plain.end(), padded.bytes().begin());
    std::fill(padded.bytes().begin() + plain.size(), padded.bytes().end(), char(pad));
    struct aes128_ctx context;
    aes128_set_encrypt_key(&context, key.data());
    QByteArray cipherText(padded.bytes().size(), '\0');
    QByteArray chain = iv;  // cbc_encrypt moves the chaining block along
    cbc_encrypt(&context, reinterpret_cast<nettle_cipher_func *>(aes128_encrypt), kAesBlockBytes,
                reinterpret_cast<uint8_t *>(chain.data()), size_t(padded.bytes().size()),
                reinterpret_cast<uint8_t *>(cipherText.data()), padded.data());
    wipeMemory(&context, sizeof context);
    return {iv, cipherText};
}

// A session of the encrypted transfer: its object and the AES key agreed.
struct TransferSession {
    QString path;
    SecretBytes key;
};

class SecretService {
public:
    SecretService() : m_bus(QDBusConnection::sessionBus()) {}

    bool connected() const { return m_bus.isConnected(); }

    // A new session: the key exchange, then the key derived. None when the
    // service refused or answered with a value that does not check out (the
    // session it opened is then closed).
    std::unique_ptr<TransferSession> openSession() {
        KeyExchange exchange;
        if (!exchange.start()) return nullptr;
        const QDBusMessage reply = call(kServicePath, kServiceInterface, QStringLiteral("OpenSession"),
                                        {kAlgorithm, QVariant::fromValue(QDBusVariant(exchange.publicValue()))});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2) return nullptr;
        const QVariant output = qvariant_cast<QDBusVariant>(reply.arguments().at(0)).variant();
        auto session = std::make_unique<TransferSession>();
        session->path = qvariant_cast<QDBusObjectPath>(reply.arguments().at(1)).path();
        if (session->path.isEmpty() || session->path == QLatin1String("/")) return nullptr;
        if (output.metaType() != QMetaType::fromType<QByteArray>() ||
            !exchange.deriveKey(output.toByteArray(), session->key)) {
            close(session->path);
            return nullptr;
        }
        return session;
    }

    // Closing needs no answer; the service also drops a session with the
    // connection it was opened on.
    void close(const QString &session) {
        m_bus.call(QDBusMessage::createMethodCall(kBusName, session, kSessionInterface, QStringLiteral("Close")),
                   QDBus::NoBlock);
    }

    // The items holding these attributes, unlocked and locked; none when
    // the service did not answer.
    std::optional<std::pair<QList<QDBusObjectPath>, QList<QDBusObjectPath>>> search(const Attributes &attributes) {
        const QDBusMessage reply = call(kServicePath, kServiceInterface, QStringLiteral("SearchItems"),
                                        {QVariant::fromValue(attributes)});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2 ||
            reply.signature() != QLatin1String("aoao"))
            return std::nullopt;
        return std::make_pair(paths(reply.arguments().at(0)), paths(reply.arguments().at(1)));
    }

    std::optional<Attributes> attributesOf(const QString &item) {
        const QDBusMessage reply = call(item, kPropertiesInterface, QStringLiteral("Get"),
                                        {kItemInterface, QStringLiteral("Attributes")});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) return std::nullopt;
        const QVariant value = qvariant_cast<QDBusVariant>(reply.arguments().at(0)).variant();
        if (value.userType() != qMetaTypeId<QDBusArgument>()) return std::nullopt;
        Attributes attributes;
        value.value<QDBusArgument>() >> attributes;
        return attributes;
    }

    // The item's secret as the service sent it: parameters (the IV) and the
    // encrypted value.
    std::optional<std::pair<QByteArray, QByteArray>> secretOf(const QString &item, const QString &session) {
        const QDBusMessage reply = call(item, kItemInterface, QStringLiteral("GetSecret"),
                                        {QVariant::fromValue(QDBusObjectPath(session))});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) return std::nullopt;
        const QVariant value = reply.arguments().at(0);
        if (value.userType() != qMetaTypeId<QDBusArgument>()) return std::nullopt;
        const QDBusArgument argument = value.value<QDBusArgument>();
        if (argument.currentSignature() != QLatin1String("(oayays)")) return std::nullopt;
        SecretStruct secret;
        argument >> secret;
        if (secret.session.path() != session) return std::nullopt;
        return std::make_pair(secret.parameters, secret.value);
    }

    // A new item in the default collection, replacing one with the same
    // attributes. False when the service refused, or wants a prompt first
    // (a locked collection, say): that prompt is dismissed, not shown.
    bool createItem(const QString &label, const Attributes &attributes, const QString &session,
                    const QByteArray &parameters, const QByteArray &value) {
        const QVariantMap properties{{kLabelProperty, label}, {kAttributesProperty, QVariant::fromValue(attributes)}};
        const SecretStruct secret{QDBusObjectPath(session), parameters, value, kTextContentType};
        const QDBusMessage reply = call(kDefaultCollection, kCollectionInterface, QStringLiteral("CreateItem"),
                                        {properties, QVariant::fromValue(secret), true});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2) return false;
        const QString item = qvariant_cast<QDBusObjectPath>(reply.arguments().at(0)).path();
        const QString prompt = qvariant_cast<QDBusObjectPath>(reply.arguments().at(1)).path();
        if (!prompt.isEmpty() && prompt != QLatin1String("/")) {
            m_bus.call(QDBusMessage::createMethodCall(kBusName, prompt, kPromptInterface, QStringLiteral("Dismiss")),
                       QDBus::NoBlock);
            return false;
        }
        return !item.isEmpty() && item != QLatin1String("/");
    }

private:
    QDBusMessage call(const QString &path, const QString &interface, const QString &method, const QVariantList &arguments) {
        QDBusMessage message = QDBusMessage::createMethodCall(kBusName, path, interface, method);
        message.setArguments(arguments);
        // An unlock or other prompt is qtkeychain's to handle: nothing here
        // starts one.
        message.setInteractiveAuthorizationAllowed(false);
        return m_bus.call(message, QDBus::Block, kCallTimeoutMs);
    }

    static QList<QDBusObjectPath> paths(const QVariant &value) {
        if (value.userType() != qMetaTypeId<QDBusArgument>()) return {};
        return qdbus_cast<QList<QDBusObjectPath>>(value.value<QDBusArgument>());
    }

    QDBusConnection m_bus;
};

// The session this thread opened last, kept for its next operations as
// libsecret keeps its own: one key exchange (a power in the 1024-bit group
// on each side) per thread, not one per operation. Should the service have
// dropped it (restarted, say), the operation opens a new one and tries once
// more.
thread_local std::unique_ptr<TransferSession> t_session;

// Runs `attempt` with this thread's session, opening one first when there is
// none; when it fails with a session kept from before, once more with a new
// one. False when no session could be opened or the attempt failed.
bool withSession(SecretService &secrets, const std::function<bool(TransferSession &)> &attempt) {
    const bool kept = t_session != nullptr;
    if (!kept && !(t_session = secrets.openSession())) return false;
    if (attempt(*t_session)) return true;
    if (!kept) return false;
    secrets.close(t_session->path);
    t_session = secrets.openSession();
    return t_session && attempt(*t_session);
}

void registerTypes() {
    static const bool registered = [] {
        qDBusRegisterMetaType<Attributes>();
        qDBusRegisterMetaType<SecretStruct>();
        return true;
    }();
    Q_UNUSED(registered);
}

} // namespace

SecretServiceRead readFromSecretService(const QString &service, const QString &key) {
    registerTypes();
    SecretService secrets;
    if (!secrets.connected()) return {};
    const auto items = secrets.search({{kServiceAttribute, service}, {kKeyAttribute, key}});
    if (!items) return {};
    const auto &[unlocked, locked] = *items;
    if (unlocked.isEmpty() && locked.isEmpty()) return {SecretServiceRead::Answer::Absent, QString()};
    if (unlocked.size() != 1 || !locked.isEmpty()) return {};
    const QString item = unlocked.constFirst().path();
    // Binary data is qtkeychain's: known before any key is exchanged.
    const auto attributes = secrets.attributesOf(item);
    if (!attributes || attributes->value(kTypeAttribute) != kPlainTextType) return {};
    SecretBytes plain;
    const bool read = withSession(secrets, [&](TransferSession &session) {
        const auto secret = secrets.secretOf(item, session.path);
        return secret && decrypt(session.key, secret->first, secret->second, plain);
    });
    if (!read) return {};
    return {SecretServiceRead::Answer::Found, QString::fromUtf8(plain.bytes())};
}

SecretServiceWrite writeToSecretService(const QString &service, const QString &key, const QString &text) {
    registerTypes();
    SecretService secrets;
    if (!secrets.connected()) return SecretServiceWrite::Unsure;
    // The label and attributes qtkeychain's own write gives the item.
    const Attributes attributes{{kServiceAttribute, service},
                                {kKeyAttribute, key},
                                {kTypeAttribute, kPlainTextType},
                                {kSchemaAttribute, kQtKeychainSchema}};
    SecretBytes plain;
    plain.bytes() = text.toUtf8();
    const bool written = withSession(secrets, [&](TransferSession &session) {
        const auto [iv, cipherText] = encrypt(session.key, plain.bytes());
        return secrets.createItem(service, attributes, session.path, iv, cipherText);
    });
    return written ? SecretServiceWrite::Written : SecretServiceWrite::Unsure;
}

QString keptSecretServiceSession() { return t_session ? t_session->path : QString(); }

} // namespace corvanell
