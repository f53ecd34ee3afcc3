-- Texts of the printer device.
INSERT OR REPLACE INTO [all] ([name], [FA], [EN]) VALUES
('kaghaz chapgar tamam shode ast', 'کاغذ چاپگر تمام شده است', 'The printer is out of paper'),
('chap na movafagh', 'چاپ ناموفق', 'Printing failed'),
('hararate balaye printer', 'حرارت بالای چاپگر', 'The printer is overheated'),
('mayel be taviz kaghaz hastid question', 'مایل به تعویض کاغذ هستید؟', 'Do you want to replace the paper?'),
('rol kaghaz ra dar dastgah gharar dahid', 'رول کاغذ را در دستگاه قرار دهید', 'Put the paper roll in the terminal'),
('printer reboot request', 'لطفا دستگاه را خاموش و روشن کنید', 'Please turn the terminal off and on again');
