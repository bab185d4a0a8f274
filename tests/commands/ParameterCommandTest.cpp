// Download Parameter with scripted forms and a scripted FTP client: the category refusal, the
// remote name, the forms' rules, every connection outcome's message, the waiting notice and the
// status texts, and discovery resumed on every way out.

#include "commands/ParameterCommand.h"
#include "DeviceCommandFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace {

using commands::Completion;
using commands::FtpLoginFormState;
using commands::ParameterFormState;
using commands::ScriptedForm;
using platform::FtpConnect;

// The warning every run starts with. Each test expects it as the first prompt text, before any
// refusal or result.
constexpr const char* kQuestion = "This function is only available for some specific models. "
                                  "Please make sure what you are doing.";

// Records every connection target and upload. Put succeeds only while the last Connect returned
// Connected and putResult is true, so an upload without a successful connect fails.
class ScriptedFtp final : public platform::FtpClient {
public:
    FtpConnect Connect(const platform::FtpTarget& target) override {
        targets.push_back(target);
        // open follows the last Connect result, and Close clears it again.
        open = connectResult == FtpConnect::Connected;
        return connectResult;
    }
    bool Put(const std::filesystem::path& local, const std::string& remote) override {
        puts.emplace_back(local.string(), remote);
        return open && putResult;
    }
    void Close() override {
        open = false;
        ++closes;
    }

    // By default both the connection and the upload succeed; a test changes these fields to force
    // a failure.
    FtpConnect connectResult = FtpConnect::Connected;
    bool putResult = true;
    bool open = false;
    int closes = 0;
    std::vector<platform::FtpTarget> targets;
    std::vector<std::pair<std::string, std::string>> puts;
};

class ParameterCommandTest : public testsupport::DeviceCommandTest {
protected:
    // Writes a real "dev1.par" under dir_ so the parameter form's check that the file can be read
    // passes. It also wires every front-end callback to a recorder that the tests inspect.
    ParameterCommandTest() {
        file_ = (dir_ / "dev1.par").string();
        std::ofstream(file_) << "parameters";
        frontEnd_.ftp = &ftp_;
        frontEnd_.models = &models_;
        frontEnd_.status = [this](const std::string& text) { status_.push_back(text); };
        // openNotice sets noticeOpen_ and closeNotice clears it, so Run can tell whether a notice
        // was left open.
        frontEnd_.openNotice = [this](const std::string& text) {
            notices_.push_back(text);
            noticeOpen_ = true;
        };
        frontEnd_.closeNotice = [this] { noticeOpen_ = false; };
    }

    // A QS_Normal device (its own category code 3) with a stored password.
    void LoadDevice(std::uint8_t category = 3) {
        inventory::DeviceRecord device = Device(5, "QS7116");
        device.modelCategory = category;
        platform::SetFieldText(device.password, "stored");
        Load({device}, {0});
    }

    // Every run, whatever its path, must return a successful result, leave discovery idle and
    // close the waiting notice. Putting these checks here makes every test enforce them.
    Completion Run(ScriptedForm<ParameterFormState>& form, ScriptedForm<FtpLoginFormState>& login) {
        const auto result =
            commands::DownloadParameter(*fleet_, prompt_, form, login, frontEnd_, &outcome_);
        EXPECT_TRUE(result.ok());
        EXPECT_TRUE(fleet_->engine().idle()) << "discovery left paused";
        EXPECT_FALSE(noticeOpen_) << "the waiting notice left open";
        return *result;
    }

    // Each press sets only the path and leaves the rest of the state as shown.
    ScriptedForm<ParameterFormState> PathForm(std::string path) {
        return ScriptedForm<ParameterFormState>(
            [path](ParameterFormState& state) { state.path = path; });
    }

    std::string file_;
    ScriptedFtp ftp_;
    config::ModelTable models_;
    commands::ParameterFrontEnd frontEnd_;
    commands::ParameterOutcome outcome_;
    std::vector<std::string> status_;
    std::vector<std::string> notices_;
    bool noticeOpen_ = false;
};

TEST_F(ParameterCommandTest, UploadsTheFileUnderItsNameWithTheConfirmedCredentials) {
    LoadDevice();
    auto form = PathForm(file_);
    ScriptedForm<FtpLoginFormState> login([](FtpLoginFormState& state) {
        state.userName = "ftpuser";
        state.password = "ftppass";
    });
    EXPECT_EQ(Run(form, login), Completion::Done);

    ASSERT_EQ(form.shown.size(), 1u);
    EXPECT_EQ(form.shown[0].intro, "Please select a parameter file from the disk, and then "
                                   "download it to the device  QS7116 (10.77.16.5).");
    ASSERT_EQ(login.shown.size(), 1u);
    EXPECT_EQ(login.shown[0].device, "QS7116   IP:10.77.16.5");
    EXPECT_EQ(login.shown[0].userName, "admin");
    EXPECT_EQ(login.shown[0].password, "stored");

    ASSERT_EQ(ftp_.targets.size(), 1u);
    EXPECT_EQ(ftp_.targets[0].host, "10.77.16.5");
    EXPECT_EQ(ftp_.targets[0].port, 21);
    EXPECT_EQ(ftp_.targets[0].userName, "ftpuser");
    EXPECT_EQ(ftp_.targets[0].password, "ftppass");
    ASSERT_EQ(ftp_.puts.size(), 1u);
    EXPECT_EQ(ftp_.puts[0].first, file_);
    // The remote name is only the last path component of the local file.
    EXPECT_EQ(ftp_.puts[0].second, "dev1.par");
    // The connection is closed exactly once after a successful upload.
    EXPECT_EQ(ftp_.closes, 1);

    EXPECT_EQ(prompt_.Texts(),
              (std::vector<std::string>{
                  kQuestion, "The parameter file has been downloaded to QS7116 (10.77.16.5)."}));
    EXPECT_EQ(notices_, std::vector<std::string>{"Downloading " + file_ +
                                                 " to QS7116 (10.77.16.5)\nAnd the device is "
                                                 "erasing flash, please wait!"});
    // Status texts appear only around the upload: "Begin downloading..." before it and "Ready"
    // after it.
    EXPECT_EQ(status_, (std::vector<std::string>{"Begin downloading...", "Ready"}));
    EXPECT_TRUE(outcome_.downloaded);
    // The path is remembered; the device's own record keeps its credentials.
    EXPECT_EQ(store_->GetString("PARAMETERDOWNLOADDLG", "PARAMETERPATH", ""), file_);
    EXPECT_EQ(platform::FieldText(Row(0).password), "stored");
}

TEST_F(ParameterCommandTest, OtherCategoriesAreRefusedAfterTheQuestion) {
    for (const std::uint8_t category : {1, 2, 4}) {
        SCOPED_TRACE(int(category));
        prompt_.shown.clear();
        fleet_->table().ClearRecords();
        LoadDevice(category);
        auto form = PathForm(file_);
        ScriptedForm<FtpLoginFormState> login;
        EXPECT_EQ(Run(form, login), Completion::Done);
        EXPECT_EQ(prompt_.Texts(),
                  (std::vector<std::string>{
                      kQuestion, "This model can't allow download parameter function."}));
        EXPECT_TRUE(form.shown.empty());
    }
    EXPECT_TRUE(ftp_.targets.empty());
}

TEST_F(ParameterCommandTest, CancelAtAnyStepEndsQuietly) {
    LoadDevice();
    {
        // The first block cancels at the warning, the second at the parameter form (no presses),
        // the third at the login form.
        prompt_.answers.push_back(res::Answer::Cancel);
        auto form = PathForm(file_);
        ScriptedForm<FtpLoginFormState> login;
        EXPECT_EQ(Run(form, login), Completion::Cancelled);
        EXPECT_TRUE(form.shown.empty());
    }
    {
        ScriptedForm<ParameterFormState> form; // Cancel
        ScriptedForm<FtpLoginFormState> login;
        EXPECT_EQ(Run(form, login), Completion::Cancelled);
        EXPECT_TRUE(login.shown.empty());
    }
    {
        auto form = PathForm(file_);
        ScriptedForm<FtpLoginFormState> login; // Cancel
        EXPECT_EQ(Run(form, login), Completion::Cancelled);
        // The login form is shown once and then cancelled, since it has no presses.
        EXPECT_EQ(login.shown.size(), 1u);
    }
    EXPECT_TRUE(ftp_.targets.empty());
    // No cancel reaches the FTP client or sets a status text.
    EXPECT_TRUE(status_.empty());
}

TEST_F(ParameterCommandTest, ConnectionRefusalsGiveTheirMessages) {
    struct Case {
        FtpConnect result;
        const char* message;
    };
    // The wrong user name and the wrong password give the same text. The plain failure names the
    // device and its address.
    const Case cases[] = {
        {FtpConnect::WrongUserName, "Username or password error!\nPlease check and try it again!"},
        {FtpConnect::WrongPassword, "Username or password error!\nPlease check and try it again!"},
        {FtpConnect::LoginFailed, "Login error!\nPlease check and try it again!"},
        {FtpConnect::Failed, "Connect the device QS7116 (10.77.16.5) failure!"},
    };
    LoadDevice();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        prompt_.shown.clear();
        ftp_.connectResult = c.result;
        auto form = PathForm(file_);
        // Accepts the prefilled values unchanged.
        ScriptedForm<FtpLoginFormState> login([](FtpLoginFormState&) {});
        // A failed connection still ends as Done, with its message both shown and kept in
        // outcome_.message.
        EXPECT_EQ(Run(form, login), Completion::Done);
        EXPECT_EQ(prompt_.Texts(), (std::vector<std::string>{kQuestion, c.message}));
        EXPECT_EQ(outcome_.message, c.message);
    }
    // The notice and status texts start only after a successful connection, so none appear here.
    EXPECT_TRUE(ftp_.puts.empty());
    EXPECT_TRUE(notices_.empty());
    EXPECT_TRUE(status_.empty());
}

TEST_F(ParameterCommandTest, AFailedUploadIsToldAndEverythingCloses) {
    LoadDevice();
    ftp_.putResult = false;
    auto form = PathForm(file_);
    ScriptedForm<FtpLoginFormState> login([](FtpLoginFormState&) {});
    EXPECT_EQ(Run(form, login), Completion::Done);
    EXPECT_EQ(prompt_.Texts().back(), "The parameter file hasn't been downloaded to QS7116 "
                                      "(10.77.16.5).\nPlease try it later!");
    EXPECT_FALSE(outcome_.downloaded);
    // A failed Put still closes the connection once and still ends with "Ready".
    EXPECT_EQ(ftp_.closes, 1);
    EXPECT_EQ(status_, (std::vector<std::string>{"Begin downloading...", "Ready"}));
}

TEST_F(ParameterCommandTest, TheAuthorizeFormTakesNineteenCharactersAndRefusesTwenty) {
    LoadDevice();
    // Twenty characters are refused, first in the user name and then in the password. Each refusal
    // moves focus to its own field, and the third press, with nineteen characters in each, is
    // accepted.
    FtpLoginFormState twentyName{"", std::string(20, 'u'), "pw"};
    FtpLoginFormState twentyPassword{"", "user", std::string(20, 'p')};
    FtpLoginFormState nineteen{"", std::string(19, 'u'), std::string(19, 'p')};
    auto form = PathForm(file_);
    ScriptedForm<FtpLoginFormState> login({twentyName, twentyPassword, nineteen});
    EXPECT_EQ(Run(form, login), Completion::Done);
    ASSERT_EQ(login.verdicts.size(), 3u);
    EXPECT_EQ(login.verdicts[0].focusField, FtpLoginFormState::kUserNameField);
    EXPECT_EQ(login.verdicts[1].focusField, FtpLoginFormState::kPasswordField);
    EXPECT_TRUE(login.verdicts[2].accepted);
    const auto texts = prompt_.Texts();
    ASSERT_GE(texts.size(), 3u);
    // texts[0] is kQuestion, so the two refusal messages are at indices 1 and 2.
    EXPECT_EQ(texts[1], "The user name for QS7116 ( 10.77.16.5 ) is invalid!");
    EXPECT_EQ(texts[2], "The characters of password is too long!");
    ASSERT_EQ(ftp_.targets.size(), 1u);
    EXPECT_EQ(ftp_.targets[0].userName, std::string(19, 'u'));
    EXPECT_EQ(ftp_.targets[0].password, std::string(19, 'p'));
}

TEST_F(ParameterCommandTest, TheParameterFormRefusesWhatCannotBeReadAndRemembersThePath) {
    LoadDevice();
    const std::string missing = (dir_ / "none.par").string();
    ScriptedForm<ParameterFormState> form(
        std::vector<ParameterFormState>{{"", missing}, {"", dir_.string()}, {"", ""}, {"", file_}});
    ScriptedForm<FtpLoginFormState> login([](FtpLoginFormState&) {});
    EXPECT_EQ(Run(form, login), Completion::Done);
    ASSERT_EQ(form.verdicts.size(), 4u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(form.verdicts[i].accepted);
        EXPECT_EQ(form.verdicts[i].focusField, ParameterFormState::kPathField);
    }
    const auto texts = prompt_.Texts();
    EXPECT_EQ(
        std::count(texts.begin(), texts.end(), std::string("The parameter file name is invalid!")),
        3);
    // With nothing remembered the form starts in the Parameter folder, which now exists.
    ASSERT_EQ(form.shown.size(), 1u);
    const std::filesystem::path start = form.shown[0].path;
    EXPECT_EQ(start.parent_path().filename(), "Parameter");
    EXPECT_TRUE(std::filesystem::is_directory(start));
    // The next time it starts from the path remembered.
    auto again = PathForm(file_);
    ScriptedForm<FtpLoginFormState> login2([](FtpLoginFormState&) {});
    // Second run: the form opens on the path accepted in the first run.
    Run(again, login2);
    EXPECT_EQ(again.shown[0].path, file_);
}

TEST(ParameterNames, TheRemoteNameIsTheLastPathComponent) {
    EXPECT_EQ(commands::RemoteParameterName("/home/u/Parameter/dev1.par"), "dev1.par");
    EXPECT_EQ(commands::RemoteParameterName("dev1.par"), "dev1.par");
    EXPECT_EQ(commands::RemoteParameterName("/a b/c d.par"), "c d.par");
    EXPECT_EQ(commands::RemoteParameterName("C:\\x\\dev1.par"), "C:\\x\\dev1.par");
}

} // namespace
