-- Texts of the network dongle's commands and configuration dialog.
INSERT OR REPLACE INTO [all] ([name], [FA], [EN]) VALUES
('amaliat movafagh', 'عملیات موفق', 'Done'),
('name wifi ra vared konid', 'نام وای‌فای را وارد کنید', 'Enter the Wi-Fi name'),
('ramz wifi ra vared konid', 'رمز وای‌فای را وارد کنید', 'Enter the Wi-Fi password'),
('address shabake payaneh', 'آدرس شبکه پایانه', 'Terminal IP address'),
('address olgoo zirshabake', 'آدرس الگوی زیرشبکه', 'Subnet mask'),
('address darvaze shabake', 'آدرس دروازه شبکه', 'Gateway address'),
('address dns', 'آدرس DNS', 'DNS address');
