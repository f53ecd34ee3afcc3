-- Texts of the configuration start-up, the role passwords and the
-- access-point presets.
INSERT OR REPLACE INTO [all] ([name], [FA], [EN]) VALUES
('ramz na motabar ast', 'رمز نامعتبر است', 'Invalid password'),
('ramz terminal masdood shode ast', 'رمز ترمینال مسدود شده است', 'Terminal password is blocked'),
('ramz taeid shod', 'رمز تایید شد', 'Password accepted'),
('taghyir e peykarbandi namovaffagh bud', 'تغییر پیکربندی ناموفق بود', 'Configuration change failed'),
('noe peykarbandi', 'نوع پیکربندی', 'Configuration type'),
('morvanid', 'مروانید', 'Morvanid'),
('sayere bank ha', 'سایر بانک ها', 'Other banks'),
('telephoni interneti', 'تلفن اینترنتی', 'Internet telephony'),
('hamrah aval apn', 'APN همراه اول', 'Hamrah-e Avval APN');
